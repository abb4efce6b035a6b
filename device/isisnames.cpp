/*
 * Turns the driver's ISIS traffic into log text. FormatIsisMessage looks up the message number in
 * a table whose rows also carry an argument kind, and that kind decides whether each argument is
 * printed as a number, named as a tag or followed as a pointer. A null result pointer marks a
 * message on its way in, when answer buffers are not yet filled and so are not read. The tables
 * are constant, and the functions share no changing state.
 */
#include "device/isisnames.h"

#include <cstdio>
#include <cstring>

#include "isis/sdkisis.h"
#include "isis/tagnumbers.h"

namespace vz {
namespace {

// One known message; `kind` holds a MessageArgKind value and so controls which arguments get
// dereferenced. A wrong kind here could make the log read through a plain number.
struct MessageRow {
  uint32_t number;
  const char* name;
  int kind;
};

// The # operator takes the argument unexpanded, so the text stays the symbolic name even where the
// name itself is a macro for a number.
#define M(name, kind) \
  { name, #name, kind }
constexpr MessageRow kMessages[] = {
    M(PIX_SET_TOOLS, 0),
    M(PIX_DRV_PERMS, 5),
    M(PIX_DRV_SETNEXT, 0),
    M(PIX_DRV_GETNEXT, 0),
    M(PIX_DRV_SET_DIALOG, 0),
    M(PIX_DRV_ABOUT, 0),
    M(PIX_DRV_CONFIGURE, 0),
    M(PIX_DRV_SET_MORE, 0),
    M(PIX_DRV_AREA_DIALOG, 0),
    M(PIX_DRV_EXTENDED_DIALOG, 0),
    M(PIX_DRV_SET_PAINT_CALLBACK, 0),
    M(PIX_DRV_WIA_DIALOG, 0),
    M(PIX_DRV_SET_ERROR, 0),
    M(PIX_DRV_GET_STRING, 8),
    M(PIX_DRV_GETINST, 0),
    M(PIX_TAG_GET_LONG, 3),
    M(PIX_TAG_GET_RATIONAL, 6),
    M(PIX_TAG_GET_ASCII, 4),
    M(PIX_TAG_GET_LENGTH, 3),
    M(PIX_TAG_GET_TWAININFO, 3),
    M(PIX_TAG_SET_ASCII, 4),
    M(PIX_TAG_SET_LONG, 2),
    M(PIX_TAG_SET_RATIONAL, 6),
    M(PIX_TAG_SET_LENGTH, 2),
    M(PIX_TAG_GET_LONG_DEF, 3),
    M(PIX_TAG_GET_RATIONAL_DEF, 6),
    M(PIX_TAG_GET_ASCII_DEF, 4),
    M(PIX_TAG_GET_LENGTH_DEF, 3),
    M(PIX_TAG_SET_DEFAULT, 2),
    M(PIX_TAG_GET_TYPE, 1),
    M(PIX_TAG_SAVE_VALUE, 2),
    M(PIX_TAG_FLUSH_VALUE, 2),
    M(PIX_TAG_RESTORE_VALUE, 2),
    M(PIX_TAG_SAVE_FILE, 4),
    M(PIX_TAG_RESTORE_FILE, 4),
    M(PIX_TAG_SAVE_FILEEX, 0),
    M(PIX_TAG_RESTORE_FILEEX, 0),
    M(PIX_TAG_GET_AFFECTCOUNT, 1),
    M(PIX_TAG_GET_AFFECT, 7),
    M(PIX_TAG_SET_SHORT_MANY, 0),
    M(PIX_CHOICE_GET_COUNT, 1),
    M(PIX_CHOICE_GET_LONG, 3),
    M(PIX_CHOICE_GET_RATIONAL, 6),
    M(PIX_CHOICE_GET_ASCII, 4),
    M(PIX_CHOICE_GET_ASCII_LEN, 1),
    M(PIX_CHOICE_GET_FLAGS, 3),
    M(PIX_DRV_EXTRADRIVER, 0),
    M(PIX_DRV_EXTRASTACK, 0),
    M(PIX_DRV_EXTRAPAGE, 0),
    M(PIX_DRV_EXTRAZONE, 0),
    M(PIX_DRV_NDRIVER, 0),
    M(PIX_DRV_NSTACK, 0),
    M(PIX_DRV_NPAGE, 0),
    M(PIX_DRV_NZONE, 0),
    M(PIX_DRV_SDRIVER, 5),
    M(PIX_DRV_SSTACK, 0),
    M(PIX_DRV_SPAGE, 0),
    M(PIX_DRV_SZONE, 0),
    M(PIX_DRV_EDRIVER, 0),
    M(PIX_DRV_ESTACK, 0),
    M(PIX_DRV_EPAGE, 0),
    M(PIX_DRV_EZONE, 0),
    M(PIX_DRV_NDATA, 0),
    M(PIX_DRV_SDATA, 0),
    M(PIX_DRV_DATA, 0),
    M(PIX_DRV_FORWARD, 0),
    M(PIX_DRV_STACK, 3),
    M(PIX_DRV_SCANAHEADCLEAR, 0),
    M(PIX_DRV_SENDGAMMA, 0),
    M(PIX_DRV_SENDDITHER, 0),
    M(PIX_DRV_READGAMMAFILE, 0),
    M(PIX_DRV_READDITHERFILE, 0),
    M(PIX_DRV_BARDATAREADY, 0),
    M(PIX_DRV_NEXTPAGE, 0),
    M(PIX_DRV_CALIBRATETHICKNESS, 0),
    M(PIX_DRV_GET_COUNTER_TAGS, 0),
    M(PIX_DRV_SET_COUNTER_TAGS, 0),
    M(VTQ_DRV_STI_LOCK, 0),
};
#undef M

// Tag numbers have 16 bits; a table constant that does not fit is rejected when the braces are
// compiled.
struct TagRow {
  uint16_t number;
  const char* name;
};

// Searched in order: where two names share a number the first one wins.
#define T(name) \
  { name, #name }
constexpr TagRow kTags[] = {
    T(TAG_XRESOLUTION),
    T(TAG_YRESOLUTION),
    T(TAG_XPOSITION),
    T(TAG_YPOSITION),
    T(TAG_IMAGELENGTH),
    T(TAG_IMAGEWIDTH),
    T(TAG_SCANNERID),
    T(TAG_JOBSEPDETECTED),
    T(TAG_WINDOW),
    T(TAG_USEOLDAFFECTS),
    T(TAG_COUNTERS_ENABLED),
    T(TAG_CONFIGURATIONS),
    T(TAG_CONFIG_1),
    T(TAG_CONFIG_2),
    T(TAG_FEEDER),
    T(TAG_SCANTYPE),
    T(TAG_TWAIN_SCANMODE),
    T(TAG_MANUALFEED),
    T(TAG_MANUALTIMEOUT),
    T(TAG_NOPAGE_TIMEOUT),
    T(TAG_MAXPAGES),
    T(TAG_SCANAHEAD),
    T(TAG_SCANAHEAD_MAXPAGES),
    T(TAG_SCANAHEAD_PAGES),
    T(TAG_SUBWINDOW),
    T(TAG_SUBWINDOW_COUNT_FRONT),
    T(TAG_WINDOW_COUNT_FRONT),
    T(TAG_WINDOW_COUNT_BACK),
    T(TAG_PAGESIZE),
    T(TAG_SCANORIENTATION),
    T(TAG_DATAORIENTATION),
    T(TAG_RESUNIT),
    T(TAG_SAMPLESPERPIXEL),
    T(TAG_BITSPERSAMPLE),
    T(TAG_PHOTOMETRICINTERPRETATION),
    T(TAG_SCANBITSPERPIXEL),
    T(TAG_MODELIMIT),
    T(TAG_COMPRESSION),
    T(TAG_GROUP3OPTIONS),
    T(TAG_KFACTOR),
    T(TAG_PLANARCONFIGURATION),
    T(TAG_FILLORDER),
    T(TAG_DITHER),
    {0x548, "TAG_DITHER_PATTERN1"},
    {0x518, "TAG_DITHER_LENGTH1"},
    {0x538, "TAG_DITHER_WIDTH1"},
    T(TAG_COLORREDUCTIONMETHOD),
    T(TAG_COLORMAP),
    T(TAG_BRIGHTNESS),
    T(TAG_CONTRAST),
    T(TAG_PREVIEW_RES),
    T(TAG_PREVIEW_MODE),
    T(TAG_PREVIEW_CALLBACK),
    T(TAG_MORE_SETTINGS),
    T(TAG_EXTENDED_DIALOG),
    T(TAG_YIELDPROC),
    T(TAG_BUFSIZE),
    T(TAG_MAXTIME),
    T(TAG_BELL),
    T(TAG_CUSTOMFILTER_ENABLED),
    T(TAG_CUSTOMFILTER_PARAMETERS),
    T(TAG_CUSTOMFILTER_CONFIGURE),
    T(TAG_SOFTWARE_FEATURES),
    T(TAG_DISABLE_TIMER),
    T(TAG_WIA_HANDLE),
    T(TAG_TRANSPARENCYTYPE),
    T(TAG_USER4),
    T(TAG_DETECTPAGESIZE),
    T(TAG_USER3),
    T(TAG_USER1),
    T(TAG_USER2),
    T(TAG_DETECTJOBSEP),
    T(TAG_AUTONEWFILE),
    T(TAG_USER0),
    T(TAG_SCANNINGSPEED),
    T(TAG_FILTER_DESKEW),
    T(TAG_MARGIN),
    T(TAG_MARGIN_MM),
    T(TAG_DROPOUT),
    T(TAG_GAMMA_TABLE1),
    T(TAG_GAMMA_TABLE2),
    T(TAG_GAMMA_TABLE3),
    T(TAG_GAMMA_TABLE4),
    T(TAG_GAMMA_LENGTH1),
    T(TAG_GAMMA_LENGTH2),
    T(TAG_GAMMA_LENGTH3),
    T(TAG_GAMMA_LENGTH4),
    T(TAG_GAMMA),
    T(TAG_FILTER_EDGE_EMPHASIS_INTENSITY),
    T(TAG_PATCH_ENABLE),
    T(TAG_USER18),
    T(TAG_USER19),
    T(TAG_USER75),
    T(TAG_USER26),
    T(TAG_FILTER_CROP_METHOD),
    T(TAG_USER11),
    T(TAG_AUTOREMOVE_WHITE_PAGES),
    T(TAG_AUTOREMOVE_WHITE_THRESHOLD),
    T(TAG_USER28),
    T(TAG_USER29),
    T(TAG_USER30),
    T(TAG_USER31),
    T(TAG_USER38),
    T(TAG_USER48),
    T(TAG_TEXT_ENHANCE),
    T(TAG_USER49),
    T(TAG_USER51),
    T(TAG_VZ_RAISE_ERROR),
    T(TAG_VZ_TEST_UNIT_READY),
    T(TAG_VZ_FIRM_VERSION),
    T(TAG_USER32),
    T(TAG_VZ_TWAIN_YIELDPROC),
    T(TAG_VZ_TWAIN_BATCHSEP_DLG),
    T(TAG_VZ_FEEDER_ALIGNMENT),
    T(TAG_LASTPAGE_SIDE),
    {0x69C, "TAG_BAR_TYPE"},
    T(TAG_ORIENTATION),
    T(TAG_THRESHOLDTYPE),
    T(TAG_CONTROLSHEET),
    T(TAG_ROTATION),
    T(TAG_IPIXIPFILTERLIST),
    T(TAG_ENDORSER_INCSTART),
    T(TAG_LASTPAGE_ID),
    T(TAG_LASTPAGE_IA1),
    T(TAG_LASTPAGE_IA2),
    T(TAG_LASTPAGE_IA3),
    // The configuration tags after the second, numbered on from TAG_CONFIG_2.
    {TAG_CONFIG_2 + 1, "TAG_CONFIG_3"},
    {TAG_CONFIG_LAST, "TAG_CONFIG_4"},
    {0x1586, "TAG_COLOR_SRGB"},
};
#undef T

// Returns null for an unnamed number; the row otherwise belongs to the constant table and needs no
// release.
const TagRow* FindTag(uint16_t number) {
  for (const TagRow& row : kTags)
    if (row.number == number) return &row;
  return nullptr;
}

// Text behind an application's pointer, at most 200 characters, quoted.
std::string QuotedText(const void* p) {
  if (!p) return "NULL";
  const char* s = static_cast<const char*>(p);
  // strnlen stops at 200, so a long text is cut in the log and no character past that limit is
  // read, even when no terminator has turned up.
  return "\"" + std::string(s, strnlen(s, 200)) + "\"";
}

// One formatted argument (short: a number or two).
template <class... Values>
std::string Printf(const char* format, Values... values) {
  // Longer output is cut to 63 characters, so this suits numbers but not caller text, which is
  // joined as std::string instead.
  char text[64];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

// The width of 8 counts the 0x, so 0x11a becomes 0x00011a. Zero gets no prefix and prints as
// 00000000.
std::string Hex(uintptr_t v) { return Printf("%#08llx", static_cast<unsigned long long>(v)); }

// The same bits are shown signed and unsigned: 300 gives "300 (0x00012c)" and -1 gives "-1
// (0xffffffff)".
std::string DecimalAndHex(int32_t v) { return Printf("%d (%#08x)", v, static_cast<uint32_t>(v)); }

}  // namespace

int GetMessageName(uint32_t message, char* name, size_t size) {
  if (!name || size == 0) return -1;
  for (const MessageRow& row : kMessages) {
    // Only the low 16 bits are compared; anything in the high half is ignored for a known message.
    if (row.number == (message & 0xFFFFu)) {
      std::snprintf(name, size, "%s", row.name);
      return row.kind;
    }
  }
  // An unknown message shows its full number, high half included. The plain kind means its
  // arguments are printed as hex and never followed, since nothing is known about what they point
  // to.
  std::snprintf(name, size, "Message:%#04x", message);
  return kArgPlain;
}

int GetTagName(uint32_t value, char* text, size_t size) {
  if (!text || size == 0) return -1;
  const TagRow* row = FindTag(static_cast<uint16_t>(value & 0xFFFFu));
  if (!row) {
    // An unnamed tag still counts as success, because the text is usable; -1 is kept for a missing
    // buffer.
    std::snprintf(text, size, "%#08x", value);
    return 0;
  }
  const unsigned number = row->number;
  // The low half is the tag and the high half a choice index or one of three special selectors.
  // With TAG_XRESOLUTION as 0x11a, 0xFFFF011A ends in "(HIWORD = PIXCHOICE_LOW)" and 0x0002011A in
  // "(HIWORD = 0x02)".
  switch (value >> 16) {
    case 0: std::snprintf(text, size, "%s (%#04x)", row->name, number); break;
    case 0xFFFD: std::snprintf(text, size, "%s (%#04x) (HIWORD = PIXCHOICE_STEP)", row->name, number); break;
    case 0xFFFE: std::snprintf(text, size, "%s (%#04x) (HIWORD = PIXCHOICE_HIGH)", row->name, number); break;
    case 0xFFFF: std::snprintf(text, size, "%s (%#04x) (HIWORD = PIXCHOICE_LOW)", row->name, number); break;
    default: std::snprintf(text, size, "%s (%#04x) (HIWORD = %#04x)", row->name, number, value >> 16); break;
  }
  return 0;
}

std::string TagName(uint32_t value) {
  char text[160];
  GetTagName(value, text, sizeof text);
  return text;
}

namespace {

// The second argument of a message about a tag: a value it carries, or where
// the driver writes its answer ("----" on the way in, "NULL" without one).
std::string TagArgument(int kind, bool leaving, const void* arg) {
  // These kinds carry their value in both directions, so they are handled before the check on
  // `leaving`.
  switch (kind) {
    // The pointer itself is the number here; it is narrowed to 32 bits and not dereferenced.
    case kArgTagValue: return DecimalAndHex(static_cast<int32_t>(reinterpret_cast<intptr_t>(arg)));
    case kArgTagText: return QuotedText(arg);
    case kArgTagRational: {
      if (!arg) return "NULL/NULL";
      // Two adjacent 32-bit integers, numerator first: 300 and 1 print as "300/1".
      const int32_t* v = static_cast<const int32_t*>(arg);
      return Printf("%d/%d", v[0], v[1]);
    }
  }
  // On the way in the driver has not written its answer yet, so the buffer is not read.
  if (!leaving) return "----";
  if (!arg) return "NULL";
  switch (kind) {
    case kArgTagCount16: {
      // Read as 16 bits because the buffer may be no larger; a 32-bit read could go past its end.
      const uint16_t v = *static_cast<const uint16_t*>(arg);
      return Printf("%d (%#04x)", v, v);
    }
    case kArgTagOut32: return DecimalAndHex(*static_cast<const int32_t*>(arg));
    // The 16-bit number widens with a zero high half, so TagName uses its plain form without a
    // choice suffix.
    case kArgTagAffect: return TagName(*static_cast<const uint16_t*>(arg));
  }
  return {};
}

}  // namespace

// Pointer arguments must still be valid when this runs, as the text is copied out of them during
// the call.
std::string FormatIsisMessage(uint32_t message, uintptr_t arg1, const void* arg2, const int32_t* result) {
  char name[64];
  const int kind = GetMessageName(message, name, sizeof name);
  const bool leaving = result != nullptr;
  std::string first, second;
  switch (kind) {
    case kArgPlain:
      first = Hex(arg1);
      second = Hex(reinterpret_cast<uintptr_t>(arg2));
      break;
    case kArgTextFirst:
      first = QuotedText(reinterpret_cast<const void*>(arg1));
      second = Hex(reinterpret_cast<uintptr_t>(arg2));
      break;
    case kArgTextSecond:
      first = Hex(arg1);
      second = QuotedText(arg2);
      break;
    case kArgTagCount16:
    case kArgTagValue:
    case kArgTagOut32:
    case kArgTagText:
    case kArgTagRational:
    case kArgTagAffect:
      // Narrowing to 32 bits keeps both the tag and the choice index in the half above it.
      first = TagName(static_cast<uint32_t>(arg1));
      second = TagArgument(kind, leaving, arg2);
      break;
  }
  if (first.size() > 511) first.resize(511);
  // The entering form has dashes where the leaving form has the result; a result of 0 prints as
  // 00000000.
  const std::string line =
      leaving ? Printf("ISISMSG: out %#08x: ", static_cast<uint32_t>(*result)) : "ISISMSG: in  ----------: ";
  return line + name + "; " + first + ", " + second;
}

std::string FormatHexDumpLine(uintptr_t address, const uint8_t* bytes, size_t count) {
  char buf[16];
  // Only the low 32 bits of the address are shown. Address 0x1000 with bytes 0A and FF gives
  // "00001000  0A FF", and a count of 0 leaves just the address.
  std::snprintf(buf, sizeof buf, "%08X ", static_cast<unsigned>(address));
  std::string line = buf;
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(buf, sizeof buf, " %02X", bytes[i]);
    line += buf;
  }
  return line;
}

}  // namespace vz
