#pragma once
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/exchange/piParam.h"
#include "hostplugin/api/EditorPluginAPI.h"
#include "hostplugin/host/DescriptorStore.h"
#include "hostplugin/host/EditorDocument.h"

struct EdHandleObject {
    std::vector<uint8_t> bytes;
    int locks = 0;
};

// Plays the photo editor for one filter plug-in: the filter record, the
// handles, the pixel requests of advanceState, the 'plip' property and the
// scripting descriptor. One host calls the plug-in at a time.
class EditorHost {
public:
    struct Options {
        bool dialog = false;        // play information 1, else 0
        bool plip = false;          // the 'plip' property
        bool bigDocument = true;    // offer 32-bit rectangles
        bool haveRect = false;      // filter rectangle other than the whole document
        EdRect32 rect{0, 0, 0, 0};
        bool haveDescriptor = false; // a recorded descriptor is offered
        DescriptorStore descriptor;
    };

    // One pixel request as the plug-in made it.
    struct Request {
        EdRect32 inRect, outRect;
        int inLo, inHi, outLo, outHi;
    };

    // Faults a test can ask for.
    struct Faults {
        int refuseRequest = -1;    // this advanceState call (0-based) fails
        bool refuseParameterLock = false;
        bool refuseProfileLock = false;
        bool noHandleProcs = false;
        bool narrowRows = false;   // hand back rows shorter than asked
        bool nullBuffers = false;  // hand back no buffer
    };

    EditorHost(EditorDocument& doc, std::vector<uint8_t> profile, Options options);
    ~EditorHost();
    EditorHost(const EditorHost&) = delete;
    EditorHost& operator=(const EditorHost&) = delete;

    // One selector; the result code.
    int16 call(EdPluginMainProc entry, int16 selector);
    // Parameters, Prepare, Start, Continue and Finish, stopping at the first
    // failure; the result code.
    int16 run(EdPluginMainProc entry);

    std::string errorText() const; // the plug-in's errorString
    // The recorded descriptor after the run (what Finish wrote).
    bool descriptorAfter(DescriptorStore& out) const;

    EdFilterRecord& record() { return m_record; }
    EdBigDocument& bigDocument() { return m_big; }
    EdDescriptorParameters& descriptorParameters() { return m_desc; }
    intptr_t& dataSlot() { return m_dataSlot; }
    const piParam* parameters() const;
    Faults faults;
    std::vector<Request> requests;
    int advanceCalls = 0;

    // Handle procedures over this host's handles.
    EdHandle newHandle(const void* bytes, size_t size);
    static const std::vector<uint8_t>* handleBytes(EdHandle h);
    static int handleLocks(EdHandle h) { return h ? h->locks : 0; }

private:
    static EdResult advanceState();
    static EdHandle newProc(int32 size);
    static void disposeProc(EdHandle h);
    static void* lockProc(EdHandle h, EdBoolean moveHigh);
    static void unlockProc(EdHandle h);
    static EdResult getProperty(EdKey signature, EdKey key, int32 index, intptr_t* simple, EdHandle* complex);
    static EdWriteDescriptor openWriter();
    static EdResult putFloat(EdWriteDescriptor w, EdKey key, const double* v);
    static EdResult putInteger(EdWriteDescriptor w, EdKey key, int32 v);
    static EdResult closeWriter(EdWriteDescriptor w, EdHandle* out);
    static EdReadDescriptor openReader(EdHandle h, const EdKey* keys);
    static EdBoolean getKey(EdReadDescriptor r, EdKey* key, EdKey* type, int32* flags);
    static EdResult getFloat(EdReadDescriptor r, double* v);
    static EdResult getInteger(EdReadDescriptor r, int32* v);
    static EdResult closeReader(EdReadDescriptor r);
    static int32 acquireSuite(const char* name, int32 version, const void** suite);
    static int32 releaseSuite(const char* name, int32 version);

    EdResult serve();
    void commitOutput();
    bool inside(const EdRect32& r) const;
    EdRect32 currentIn() const;
    EdRect32 currentOut() const;

    EditorDocument& m_doc;
    std::vector<uint8_t> m_profile;
    Options m_options;
    EdFilterRecord m_record{};
    EdBigDocument m_big{};
    EdHandleProcs m_handleProcs{};
    EdPropertyProcs m_propertyProcs{};
    EdDescriptorParameters m_desc{};
    EdWriteDescriptorProcs m_writeProcs{};
    EdReadDescriptorProcs m_readProcs{};
    EdBasicSuite m_basic{};
    EdStr255 m_errorString{};
    intptr_t m_dataSlot = 0;
    int16 m_result = 0;
    std::set<EdHandle> m_handles;
    EdHandle m_profileHandle = nullptr;

    // Interleaved buffers for requests over several planes.
    std::vector<uint8_t> m_inBuffer;
    std::vector<uint8_t> m_outBuffer;
    bool m_outPending = false;
    EdRect32 m_pendingRect{0, 0, 0, 0};
    int m_pendingLo = 0, m_pendingHi = 0;
};
