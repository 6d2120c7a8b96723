#pragma once
/*
 * The photo editor's filter plug-in interface as Velmor Orvella uses it: our
 * own C declarations of the selectors, result codes, image modes and the
 * record fields that the filter plug-in reads and writes. The test host
 * (orvella-host) plays the editor's side through the same declarations.
 */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int16_t int16;
typedef int32_t int32;
typedef uint8_t EdBoolean;
typedef int16 EdResult;       /* 0 is success */
typedef uint32_t EdKey;       /* four-character code, first character in the high byte */
typedef int32 EdFixed;        /* 16.16 fixed point */

#define ED_FOUR_CC(a, b, c, d) \
    (((uint32_t)(uint8_t)(a) << 24) | ((uint32_t)(uint8_t)(b) << 16) | ((uint32_t)(uint8_t)(c) << 8) | (uint32_t)(uint8_t)(d))

/* Selectors of PluginMain. */
enum {
    edSelectorAbout = 0,
    edSelectorParameters = 1,
    edSelectorPrepare = 2,
    edSelectorStart = 3,
    edSelectorContinue = 4,
    edSelectorFinish = 5
};

/* Result codes. */
enum {
    edNoErr = 0,
    edMemFullErr = -108,
    edUserCanceledErr = -128,
    edNoWriterErr = -1715,
    edBadParametersErr = -30100,
    edBadModeErr = -30101,
    edReportStringErr = -30904
};

/* Image modes. */
enum {
    edModeBitmap = 0,
    edModeGrayScale = 1,
    edModeRGBColor = 3,
    edModeGray16 = 10,
    edModeRGB48 = 11
};

/* Padding value that makes a request outside the image an error. */
enum { edPaddingError = -3 };

typedef struct EdRect16 {
    int16 top, left, bottom, right;
} EdRect16;

typedef struct EdRect32 {
    int32 top, left, bottom, right;
} EdRect32;

typedef struct EdPoint16 {
    int16 v, h;
} EdPoint16;

typedef struct EdPoint32 {
    int32 v, h;
} EdPoint32;

/* Memory blocks the editor owns and keeps between calls. */
typedef struct EdHandleObject* EdHandle;

typedef struct EdHandleProcs {
    EdHandle (*newProc)(int32 size);
    void (*disposeProc)(EdHandle h);
    void* (*lockProc)(EdHandle h, EdBoolean moveHigh);
    void (*unlockProc)(EdHandle h);
} EdHandleProcs;

/* Big-document data: 32-bit rectangles, used once the plug-in sets
   PluginUsing32BitCoordinates. */
typedef struct EdBigDocument {
    int32 PluginUsing32BitCoordinates;
    EdPoint32 wholeSize32;
    EdRect32 filterRect32;
    EdRect32 inRect32;
    EdRect32 outRect32;
    EdRect32 maskRect32;
} EdBigDocument;

typedef struct EdPropertyProcs {
    /* simpleProperty receives an integer; complexProperty a handle (may be null when not wanted) */
    EdResult (*getPropertyProc)(EdKey signature, EdKey key, int32 index, intptr_t* simpleProperty,
                                EdHandle* complexProperty);
} EdPropertyProcs;

typedef struct EdWriteDescriptorObject* EdWriteDescriptor;
typedef struct EdReadDescriptorObject* EdReadDescriptor;

typedef struct EdWriteDescriptorProcs {
    EdWriteDescriptor (*openWriteDescriptorProc)(void);
    EdResult (*putFloatProc)(EdWriteDescriptor writer, EdKey key, const double* value);
    EdResult (*putIntegerProc)(EdWriteDescriptor writer, EdKey key, int32 value);
    EdResult (*closeWriteDescriptorProc)(EdWriteDescriptor writer, EdHandle* newDescriptor);
} EdWriteDescriptorProcs;

typedef struct EdReadDescriptorProcs {
    /* keys: expected keys ended by 0 */
    EdReadDescriptor (*openReadDescriptorProc)(EdHandle descriptor, const EdKey* keys);
    /* true while a key is delivered; type is 'doub' or 'long' */
    EdBoolean (*getKeyProc)(EdReadDescriptor reader, EdKey* key, EdKey* type, int32* flags);
    EdResult (*getFloatProc)(EdReadDescriptor reader, double* value);
    EdResult (*getIntegerProc)(EdReadDescriptor reader, int32* value);
    EdResult (*closeReadDescriptorProc)(EdReadDescriptor reader);
} EdReadDescriptorProcs;

enum { edTypeFloat = ED_FOUR_CC('d', 'o', 'u', 'b'), edTypeInteger = ED_FOUR_CC('l', 'o', 'n', 'g') };
enum { edPlayDontDisplay = 0, edPlayDisplay = 1, edPlaySilent = 2 };

typedef struct EdDescriptorParameters {
    int16 playInfo;
    int16 recordInfo;
    EdHandle descriptor;
    EdWriteDescriptorProcs* writeDescriptorProcs;
    EdReadDescriptorProcs* readDescriptorProcs;
} EdDescriptorParameters;

typedef struct EdBasicSuite {
    int32 (*AcquireSuite)(const char* name, int32 version, const void** suite);
    int32 (*ReleaseSuite)(const char* name, int32 version);
} EdBasicSuite;

typedef struct EdAboutRecord {
    EdBasicSuite* sSPBasic;
} EdAboutRecord;

typedef unsigned char EdStr255[256]; /* length byte first */

typedef struct EdFilterRecord {
    EdHandle parameters;
    EdHandleProcs* handleProcs;
    int32 maxSpace;
    int32 bufferSpace;

    EdRect16 filterRect;
    EdRect16 inRect;
    EdRect16 outRect;
    EdRect16 maskRect;
    int16 inLoPlane, inHiPlane;
    int16 outLoPlane, outHiPlane;

    void* inData;
    int32 inRowBytes;
    void* outData;
    int32 outRowBytes;

    int16 imageMode;
    EdPoint16 wholeSize;

    /* Serves the requested rectangles and planes in inData / outData. */
    EdResult (*advanceState)(void);

    EdBoolean supportsPadding;
    int16 inputPadding;
    int16 outputPadding;
    EdBoolean samplingSupport;
    EdFixed inputRate;

    EdPropertyProcs* propertyProcs;
    EdDescriptorParameters* descriptorParameters;
    EdStr255* errorString;
    EdBasicSuite* sSPBasic;

    EdBoolean canUseICCProfiles;
    EdHandle iCCprofileData;
    int32 iCCprofileSize;

    EdBigDocument* bigDocumentData;
} EdFilterRecord;

typedef void (*EdPluginMainProc)(int16 selector, void* record, intptr_t* data, int16* result);

/* The one exported entry of a filter plug-in. */
void PluginMain(int16 selector, void* record, intptr_t* data, int16* result);

#ifdef __cplusplus
}
#endif
