/*
 * Drives one filter plug-in the way a photo editor would. The constructor fills the filter record
 * with rectangles, handles and callbacks; run then sends the selectors in order, and the plug-in
 * calls back through advanceState for pixels. The callbacks are static, so those that need the
 * host find it through s_host. Descriptors travel as DescriptorStore text inside handles. Output
 * over several planes waits in a buffer until commitOutput copies it into the document.
 */
#include "hostplugin/host/EditorHost.h"

#include <cstring>

#include "app/exchange/piParam.h"

// Collects entries from openWriter until closeWriter, which turns them into text and deletes the
// object.
struct EdWriteDescriptorObject {
    DescriptorStore store;
};

struct EdReadDescriptorObject {
    DescriptorStore store;
    size_t next = 0;
    // Points into store's entries, so the store must not change while a reader is open. It is null
    // until the first getKey, and the value getters refuse until then.
    const DescriptorStore::Entry* current = nullptr;
};

namespace {

// The host constructed or called last. Each call sets it again, so several hosts may exist as long
// as their calls do not overlap.
EditorHost* s_host = nullptr;

constexpr EdResult kRequestRefused = edBadParametersErr;
constexpr EdResult kWrongType = -1;

EdRect32 to32(const EdRect16& r)
{
    return EdRect32{r.top, r.left, r.bottom, r.right};
}

// Clamps instead of wrapping: an edge at 40000 becomes 32767. For such documents only the 32-bit
// rectangles in m_big hold the true size.
EdRect16 to16(const EdRect32& r)
{
    auto c = [](int32 v) { return static_cast<int16>(v < INT16_MIN ? INT16_MIN : (v > INT16_MAX ? INT16_MAX : v)); };
    return EdRect16{c(r.top), c(r.left), c(r.bottom), c(r.right)};
}

bool emptyRect(const EdRect32& r)
{
    return r.right <= r.left || r.bottom <= r.top;
}

} // namespace

// Keeps a reference to doc, which must outlive the host; the profile and options are held by
// value.
EditorHost::EditorHost(EditorDocument& doc, std::vector<uint8_t> profile, Options options)
    : m_doc(doc), m_profile(std::move(profile)), m_options(std::move(options))
{
    s_host = this;
    m_handleProcs = EdHandleProcs{newProc, disposeProc, lockProc, unlockProc};
    m_propertyProcs.getPropertyProc = getProperty;
    m_writeProcs = EdWriteDescriptorProcs{openWriter, putFloat, putInteger, closeWriter};
    m_readProcs = EdReadDescriptorProcs{openReader, getKey, getFloat, getInteger, closeReader};
    m_basic = EdBasicSuite{acquireSuite, releaseSuite};

    EdRect32 whole{0, 0, doc.height, doc.width};
    EdRect32 filter = m_options.haveRect ? m_options.rect : whole;
    m_big.wholeSize32 = EdPoint32{doc.height, doc.width};
    m_big.filterRect32 = filter;

    EdFilterRecord& fr = m_record;
    fr.handleProcs = &m_handleProcs;
    fr.maxSpace = 1 << 30;
    fr.filterRect = to16(filter);
    fr.wholeSize = EdPoint16{to16(whole).bottom, to16(whole).right};
    fr.imageMode = doc.imageMode();
    fr.advanceState = advanceState;
    fr.supportsPadding = 1;
    fr.samplingSupport = 1;
    fr.propertyProcs = &m_propertyProcs;
    fr.descriptorParameters = &m_desc;
    fr.errorString = &m_errorString;
    fr.sSPBasic = &m_basic;
    // With null here, currentIn and currentOut fall back to the 16-bit rectangles whatever the
    // plug-in sets in m_big.
    fr.bigDocumentData = m_options.bigDocument ? &m_big : nullptr;
    if (!m_profile.empty()) {
        m_profileHandle = newHandle(m_profile.data(), m_profile.size());
        fr.canUseICCProfiles = 1;
        fr.iCCprofileData = m_profileHandle;
        fr.iCCprofileSize = static_cast<int32>(m_profile.size());
    }
    m_desc.playInfo = m_options.dialog ? edPlayDisplay : edPlayDontDisplay;
    m_desc.writeDescriptorProcs = &m_writeProcs;
    m_desc.readDescriptorProcs = &m_readProcs;
    // Without a recorded descriptor the handle stays null, and openReader answers null for it.
    if (m_options.haveDescriptor) {
        std::string text = m_options.descriptor.text();
        m_desc.descriptor = newHandle(text.data(), text.size());
    }
}

EditorHost::~EditorHost()
{
    // The set owns the handles, so those the plug-in never disposed of are freed here, and no
    // handle may be used after its host is gone.
    for (EdHandle h : m_handles)
        delete h;
    // A host constructed or called later may have taken the pointer over; it must keep it.
    if (s_host == this)
        s_host = nullptr;
}

EdHandle EditorHost::newHandle(const void* bytes, size_t size)
{
    EdHandle h = new EdHandleObject;
    h->bytes.assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + size);
    m_handles.insert(h);
    return h;
}

const std::vector<uint8_t>* EditorHost::handleBytes(EdHandle h)
{
    return h ? &h->bytes : nullptr;
}

const piParam* EditorHost::parameters() const
{
    // A handle shorter than piParam gives null, so the cast never exposes bytes beyond the block.
    const EdHandle h = m_record.parameters;
    if (!h || h->bytes.size() < sizeof(piParam))
        return nullptr;
    return reinterpret_cast<const piParam*>(h->bytes.data());
}

int16 EditorHost::call(EdPluginMainProc entry, int16 selector)
{
    s_host = this;
    m_result = 0;
    // About receives its own small record instead of the filter record, and no output is committed
    // after it.
    if (selector == edSelectorAbout) {
        EdAboutRecord about{&m_basic};
        entry(selector, &about, &m_dataSlot, &m_result);
        return m_result;
    }
    // The record keeps the null, so clearing the fault later does not bring the procedures back on
    // this host.
    if (faults.noHandleProcs)
        m_record.handleProcs = nullptr;
    entry(selector, &m_record, &m_dataSlot, &m_result);
    // Runs even when the selector reported a failure, so output pending at that point still
    // reaches the document.
    commitOutput();
    return m_result;
}

int16 EditorHost::run(EdPluginMainProc entry)
{
    // Resetting the counter makes faults.refuseRequest count from the start of this run. A direct
    // call() leaves both the counter and the request list growing.
    requests.clear();
    advanceCalls = 0;
    for (int16 selector : {edSelectorParameters, edSelectorPrepare, edSelectorStart}) {
        if (call(entry, selector) != 0)
            return m_result;
    }
    if (call(entry, edSelectorContinue) != 0)
        return m_result;
    return call(entry, edSelectorFinish);
}

std::string EditorHost::errorText() const
{
    // The first byte is the length and the text starts at the second, so an untouched, zeroed
    // buffer gives an empty string.
    return std::string(reinterpret_cast<const char*>(m_errorString + 1), m_errorString[0]);
}

bool EditorHost::descriptorAfter(DescriptorStore& out) const
{
    const std::vector<uint8_t>* bytes = handleBytes(m_desc.descriptor);
    if (!bytes)
        return false;
    // A text that does not parse gives false and leaves out as it was.
    return out.parse(std::string(bytes->begin(), bytes->end()), nullptr);
}

EdRect32 EditorHost::currentIn() const
{
    return m_big.PluginUsing32BitCoordinates && m_record.bigDocumentData ? m_big.inRect32 : to32(m_record.inRect);
}

EdRect32 EditorHost::currentOut() const
{
    return m_big.PluginUsing32BitCoordinates && m_record.bigDocumentData ? m_big.outRect32 : to32(m_record.outRect);
}

bool EditorHost::inside(const EdRect32& r) const
{
    return r.left >= 0 && r.top >= 0 && r.right <= m_doc.width && r.bottom <= m_doc.height;
}

// Output over several planes arrives interleaved; it reaches the document at
// the next request or when the selector returns.
void EditorHost::commitOutput()
{
    if (!m_outPending)
        return;
    m_outPending = false;
    const EdRect32& r = m_pendingRect;
    const int ss = m_doc.sampleSize();
    const int n = m_pendingHi - m_pendingLo + 1;
    const int64_t w = r.right - r.left;
    // The buffer is packed to the rectangle, the plane to the document. With w = 4, n = 3 and ss =
    // 2, the sample at x = 2, y = 1, p = 1 is at byte ((1 * 4 + 2) * 3 + 1) * 2 = 38. If the
    // rectangle starts at top 5, left 3 in a document 10 wide, it goes to byte (6 * 10 + 5) * 2 =
    // 130 of its plane.
    for (int64_t y = 0; y < r.bottom - r.top; ++y)
        for (int64_t x = 0; x < w; ++x)
            for (int p = 0; p < n; ++p)
                std::memcpy(&m_doc.plane[m_pendingLo + p][((r.top + y) * m_doc.width + r.left + x) * ss],
                            &m_outBuffer[((y * w + x) * n + p) * ss], ss);
}

EdResult EditorHost::advanceState()
{
    return s_host ? s_host->serve() : kRequestRefused;
}

EdResult EditorHost::serve()
{
    const int call = advanceCalls++;
    // Earlier output has to land first: the new input may cover the same pixels, and m_outBuffer
    // may be refilled below.
    commitOutput();
    EdFilterRecord& fr = m_record;
    const EdRect32 in = currentIn(), out = currentOut();
    // Logged before any check, so refused requests appear in the list too.
    requests.push_back(Request{in, out, fr.inLoPlane, fr.inHiPlane, fr.outLoPlane, fr.outHiPlane});
    // Cleared so that an empty rectangle hands back no pointer from the previous request.
    fr.inData = nullptr;
    fr.inRowBytes = 0;
    fr.outData = nullptr;
    fr.outRowBytes = 0;
    if (call == faults.refuseRequest)
        return kRequestRefused;
    const int ss = m_doc.sampleSize();
    auto planesOk = [this](int lo, int hi) { return lo >= 0 && lo <= hi && hi < m_doc.planes; };

    if (!emptyRect(in)) {
        if (!inside(in) || !planesOk(fr.inLoPlane, fr.inHiPlane))
            return kRequestRefused;
        const int n = fr.inHiPlane - fr.inLoPlane + 1;
        const int64_t w = in.right - in.left;
        // One plane needs no copy: the plug-in reads the document itself, so the row step is the
        // full document row, not the rectangle's width.
        if (n == 1) {
            fr.inData = &m_doc.plane[fr.inLoPlane][(static_cast<int64_t>(in.top) * m_doc.width + in.left) * ss];
            fr.inRowBytes = static_cast<int32>(m_doc.rowBytes());
        } else {
            m_inBuffer.resize(static_cast<size_t>(w * (in.bottom - in.top) * n * ss));
            for (int64_t y = 0; y < in.bottom - in.top; ++y)
                for (int64_t x = 0; x < w; ++x)
                    for (int p = 0; p < n; ++p)
                        std::memcpy(&m_inBuffer[((y * w + x) * n + p) * ss],
                                    &m_doc.plane[fr.inLoPlane + p][((in.top + y) * m_doc.width + in.left + x) * ss],
                                    ss);
            fr.inData = m_inBuffer.data();
            // Rows are packed: 100 pixels of three 16-bit planes take 600 bytes.
            fr.inRowBytes = static_cast<int32>(w * n * ss);
        }
    }
    if (!emptyRect(out)) {
        if (!inside(out) || !planesOk(fr.outLoPlane, fr.outHiPlane))
            return kRequestRefused;
        const int n = fr.outHiPlane - fr.outLoPlane + 1;
        const int64_t w = out.right - out.left;
        // A single plane is written straight into the document, so nothing is left to commit.
        // Input taken from the same plane sees those writes at once.
        if (n == 1) {
            fr.outData = &m_doc.plane[fr.outLoPlane][(static_cast<int64_t>(out.top) * m_doc.width + out.left) * ss];
            fr.outRowBytes = static_cast<int32>(m_doc.rowBytes());
        } else {
            m_outBuffer.resize(static_cast<size_t>(w * (out.bottom - out.top) * n * ss));
            // Filled with the current pixels because commitOutput copies the whole rectangle back;
            // samples the plug-in leaves alone keep their values.
            for (int64_t y = 0; y < out.bottom - out.top; ++y)
                for (int64_t x = 0; x < w; ++x)
                    for (int p = 0; p < n; ++p)
                        std::memcpy(&m_outBuffer[((y * w + x) * n + p) * ss],
                                    &m_doc.plane[fr.outLoPlane + p][((out.top + y) * m_doc.width + out.left + x) * ss],
                                    ss);
            fr.outData = m_outBuffer.data();
            fr.outRowBytes = static_cast<int32>(w * n * ss);
            m_outPending = true;
            // Copied, since the plug-in may change the record's rectangles and planes for its next
            // request before this output is committed.
            m_pendingRect = out;
            m_pendingLo = fr.outLoPlane;
            m_pendingHi = fr.outHiPlane;
        }
    }
    // One byte short of a single-plane row: 199 for 100 pixels of 16 bits. The data pointers stay
    // valid, so only a check of the row step reveals the fault.
    if (faults.narrowRows) {
        if (fr.inData)
            fr.inRowBytes = static_cast<int32>((in.right - in.left) * ss - 1);
        if (fr.outData)
            fr.outRowBytes = static_cast<int32>((out.right - out.left) * ss - 1);
    }
    if (faults.nullBuffers) {
        fr.inData = nullptr;
        fr.outData = nullptr;
        // The plug-in got no buffer to write, so there is nothing to copy back.
        m_outPending = false;
    }
    return 0;
}

// The block arrives zero-filled and belongs to the host until it is disposed of. Size 0 is allowed
// and gives a handle without bytes.
EdHandle EditorHost::newProc(int32 size)
{
    if (!s_host || size < 0)
        return nullptr;
    std::vector<uint8_t> zeros(static_cast<size_t>(size), 0);
    return s_host->newHandle(zeros.data(), zeros.size());
}

void EditorHost::disposeProc(EdHandle h)
{
    // erase finds only this host's live handles, so a second dispose or a foreign handle does
    // nothing.
    if (!h || !s_host || !s_host->m_handles.erase(h))
        return;
    delete h;
}

void* EditorHost::lockProc(EdHandle h, EdBoolean)
{
    if (!h || !s_host)
        return nullptr;
    if (s_host->faults.refuseParameterLock && h == s_host->m_record.parameters)
        return nullptr;
    if (s_host->faults.refuseProfileLock && h == s_host->m_profileHandle)
        return nullptr;
    ++h->locks;
    // An empty vector may have a null data pointer, which would look like a refused lock. The
    // handle's own address is returned instead and must not be used as data.
    return h->bytes.empty() ? static_cast<void*>(h) : h->bytes.data();
}

void EditorHost::unlockProc(EdHandle h)
{
    if (h && h->locks > 0)
        --h->locks;
}

EdResult EditorHost::getProperty(EdKey signature, EdKey key, int32, intptr_t* simple, EdHandle*)
{
    if (signature == ED_FOUR_CC('8', 'B', 'I', 'M') && key == ED_FOUR_CC('p', 'l', 'i', 'p') && s_host) {
        if (simple)
            *simple = s_host->m_options.plip ? 1 : 0;
        return 0;
    }
    return kWrongType;
}

EdWriteDescriptor EditorHost::openWriter()
{
    return new EdWriteDescriptorObject;
}

// A repeated key is appended, not replaced, so both entries reach the text in the order they were
// put.
EdResult EditorHost::putFloat(EdWriteDescriptor w, EdKey key, const double* v)
{
    if (!w || !v)
        return kWrongType;
    DescriptorStore::Entry e;
    e.key = key;
    e.type = 'f';
    e.f = *v;
    w->store.add(e);
    return 0;
}

EdResult EditorHost::putInteger(EdWriteDescriptor w, EdKey key, int32 v)
{
    if (!w)
        return kWrongType;
    DescriptorStore::Entry e;
    e.key = key;
    e.type = 'i';
    e.i = v;
    w->store.add(e);
    return 0;
}

// Ends the writer's life even when out is null, in which case the text is dropped. The new handle
// joins the host's set; a handle that *out held before is not freed here.
EdResult EditorHost::closeWriter(EdWriteDescriptor w, EdHandle* out)
{
    if (!w)
        return kWrongType;
    std::string text = w->store.text();
    if (out && s_host)
        *out = s_host->newHandle(text.data(), text.size());
    delete w;
    return 0;
}

// The key list is ignored. A null handle or a text that does not parse gives null rather than an
// empty reader.
EdReadDescriptor EditorHost::openReader(EdHandle h, const EdKey*)
{
    const std::vector<uint8_t>* bytes = handleBytes(h);
    if (!bytes)
        return nullptr;
    auto* r = new EdReadDescriptorObject;
    if (!r->store.parse(std::string(bytes->begin(), bytes->end()), nullptr)) {
        delete r;
        return nullptr;
    }
    return r;
}

// Moves to the next entry and returns 0 once none is left. getFloat and getInteger then read that
// entry without advancing, so an unwanted key can be passed over by calling getKey again.
EdBoolean EditorHost::getKey(EdReadDescriptor r, EdKey* key, EdKey* type, int32* flags)
{
    if (!r || r->next >= r->store.entries().size())
        return 0;
    r->current = &r->store.entries()[r->next++];
    if (key)
        *key = r->current->key;
    if (type)
        *type = r->current->type == 'f' ? edTypeFloat : edTypeInteger;
    if (flags)
        *flags = 0;
    return 1;
}

EdResult EditorHost::getFloat(EdReadDescriptor r, double* v)
{
    // A type mismatch leaves *v untouched; integers are not converted to doubles.
    if (!r || !r->current || r->current->type != 'f' || !v)
        return kWrongType;
    *v = r->current->f;
    return 0;
}

EdResult EditorHost::getInteger(EdReadDescriptor r, int32* v)
{
    if (!r || !r->current || r->current->type != 'i' || !v)
        return kWrongType;
    *v = r->current->i;
    return 0;
}

EdResult EditorHost::closeReader(EdReadDescriptor r)
{
    delete r;
    return 0;
}

// No suite is offered: every request fails and the pointer is nulled, so the plug-in has to manage
// without one.
int32 EditorHost::acquireSuite(const char*, int32, const void** suite)
{
    if (suite)
        *suite = nullptr;
    return -1;
}

int32 EditorHost::releaseSuite(const char*, int32)
{
    return 0;
}
