// ISIS interface constants: message numbers, error codes and the entry
// function type by which a driver is addressed.
#pragma once

#include <cstddef>
#include <cstdint>

// A driver's entry: (handle, message, lParam1, lParam2) -> 32-bit result.
// handle and lParam1 are pointer-sized: both may carry addresses.
using SDKEntryProc = int32_t (*)(uintptr_t hDriver, uint32_t message, uintptr_t lParam1, void* lParam2);

// The record by which an ISIS driver is addressed: the caller's record of
// PIX_DRV_NDRIVER, the rows of the chain of next drivers, the answers of
// PIX_DRV_GETNEXT and the new-level messages. Entry and handle are
// pointer-sized; the two words keep their order.
struct SDKDriverLink {
  SDKEntryProc pEntry;  // the addressed driver's PixMain
  uint32_t dwFirst;     // carried along unchanged
  uintptr_t hDriver;    // the handle to pass to pEntry
  uint32_t dwLast;      // carried along unchanged
};
static_assert(sizeof(SDKDriverLink) == 32);
static_assert(offsetof(SDKDriverLink, dwFirst) == 8);
static_assert(offsetof(SDKDriverLink, hDriver) == 16);
static_assert(offsetof(SDKDriverLink, dwLast) == 24);

// Driver messages.
inline constexpr uint32_t PIX_SET_TOOLS = 0x100;
inline constexpr uint32_t PIX_DRV_PERMS = 0x104;
inline constexpr uint32_t PIX_DRV_SETNEXT = 0x110;
inline constexpr uint32_t PIX_DRV_GETNEXT = 0x112;
inline constexpr uint32_t PIX_DRV_SET_DIALOG = 0x120;
inline constexpr uint32_t PIX_DRV_ABOUT = 0x121;
inline constexpr uint32_t PIX_DRV_CONFIGURE = 0x122;
inline constexpr uint32_t PIX_DRV_SET_MORE = 0x123;
inline constexpr uint32_t PIX_DRV_AREA_DIALOG = 0x124;
inline constexpr uint32_t PIX_DRV_EXTENDED_DIALOG = 0x125;
inline constexpr uint32_t PIX_DRV_SET_PAINT_CALLBACK = 0x126;
inline constexpr uint32_t PIX_DRV_WIA_DIALOG = 0x129;
inline constexpr uint32_t PIX_DRV_SET_ERROR = 0x200;
inline constexpr uint32_t PIX_DRV_GET_STRING = 0x220;
inline constexpr uint32_t PIX_DRV_GETINST = 0x221;
inline constexpr uint32_t PIX_DRV_EXTRADRIVER = 0x499;
inline constexpr uint32_t PIX_DRV_EXTRASTACK = 0x500;
inline constexpr uint32_t PIX_DRV_EXTRAPAGE = 0x501;
inline constexpr uint32_t PIX_DRV_EXTRAZONE = 0x502;
inline constexpr uint32_t PIX_DRV_NDRIVER = 0x510;
inline constexpr uint32_t PIX_DRV_NSTACK = 0x511;
inline constexpr uint32_t PIX_DRV_NPAGE = 0x512;
inline constexpr uint32_t PIX_DRV_NZONE = 0x513;
inline constexpr uint32_t PIX_DRV_SDRIVER = 0x520;
inline constexpr uint32_t PIX_DRV_SSTACK = 0x521;
inline constexpr uint32_t PIX_DRV_SPAGE = 0x522;
inline constexpr uint32_t PIX_DRV_SZONE = 0x523;
inline constexpr uint32_t PIX_DRV_EDRIVER = 0x530;
inline constexpr uint32_t PIX_DRV_ESTACK = 0x531;
inline constexpr uint32_t PIX_DRV_EPAGE = 0x532;
inline constexpr uint32_t PIX_DRV_EZONE = 0x533;
inline constexpr uint32_t PIX_DRV_NDATA = 0x600;
inline constexpr uint32_t PIX_DRV_SDATA = 0x601;
inline constexpr uint32_t PIX_DRV_DATA = 0x602;
inline constexpr uint32_t PIX_DRV_FORWARD = 0x603;
inline constexpr uint32_t PIX_DRV_STACK = 0x604;
inline constexpr uint32_t PIX_DRV_SCANAHEADCLEAR = 0x606;
inline constexpr uint32_t PIX_DRV_SENDGAMMA = 0x607;
inline constexpr uint32_t PIX_DRV_SENDDITHER = 0x608;
inline constexpr uint32_t PIX_DRV_READGAMMAFILE = 0x609;
inline constexpr uint32_t PIX_DRV_READDITHERFILE = 0x60A;
inline constexpr uint32_t PIX_DRV_BARDATAREADY = 0x631;
// The end of a page inside a filter chain; the chain's end driver turns it
// into a next-page message.
inline constexpr uint32_t PIX_DRV_NEXTPAGE = 0x632;
inline constexpr uint32_t PIX_DRV_CALIBRATETHICKNESS = 0x652;
inline constexpr uint32_t PIX_DRV_GET_COUNTER_TAGS = 0x656;
inline constexpr uint32_t PIX_DRV_SET_COUNTER_TAGS = 0x657;

// Answers of PIX_DRV_STACK.
inline constexpr int32_t PIX_DRV_STACKUNKNOWN = 0;
inline constexpr int32_t PIX_DRV_STACKNOPAGE = 1;
inline constexpr int32_t PIX_DRV_STACKPAGE = 2;

// Tag messages: lParam1 = tag number (low word) | index (high word).
inline constexpr uint32_t PIX_TAG_GET_LONG = 0x310;
inline constexpr uint32_t PIX_TAG_GET_RATIONAL = 0x311;
inline constexpr uint32_t PIX_TAG_GET_ASCII = 0x312;
inline constexpr uint32_t PIX_TAG_GET_LENGTH = 0x314;
inline constexpr uint32_t PIX_TAG_GET_TWAININFO = 0x315;
inline constexpr uint32_t PIX_TAG_SET_ASCII = 0x320;
inline constexpr uint32_t PIX_TAG_SET_LONG = 0x321;
inline constexpr uint32_t PIX_TAG_SET_RATIONAL = 0x322;
inline constexpr uint32_t PIX_TAG_SET_LENGTH = 0x323;
inline constexpr uint32_t PIX_TAG_GET_LONG_DEF = 0x330;
inline constexpr uint32_t PIX_TAG_GET_RATIONAL_DEF = 0x331;
inline constexpr uint32_t PIX_TAG_GET_ASCII_DEF = 0x332;
inline constexpr uint32_t PIX_TAG_GET_LENGTH_DEF = 0x333;
inline constexpr uint32_t PIX_TAG_SET_DEFAULT = 0x340;
inline constexpr uint32_t PIX_TAG_GET_TYPE = 0x342;
inline constexpr uint32_t PIX_TAG_SAVE_VALUE = 0x343;
inline constexpr uint32_t PIX_TAG_FLUSH_VALUE = 0x344;
inline constexpr uint32_t PIX_TAG_RESTORE_VALUE = 0x345;
inline constexpr uint32_t PIX_TAG_SAVE_FILE = 0x346;
inline constexpr uint32_t PIX_TAG_RESTORE_FILE = 0x347;
inline constexpr uint32_t PIX_TAG_SAVE_FILEEX = 0x348;
inline constexpr uint32_t PIX_TAG_RESTORE_FILEEX = 0x349;
inline constexpr uint32_t PIX_TAG_GET_AFFECTCOUNT = 0x362;
inline constexpr uint32_t PIX_TAG_GET_AFFECT = 0x363;
inline constexpr uint32_t PIX_TAG_SET_SHORT_MANY = 0x371;

// Choice messages.
inline constexpr uint32_t PIX_CHOICE_GET_COUNT = 0x410;
inline constexpr uint32_t PIX_CHOICE_GET_LONG = 0x411;
inline constexpr uint32_t PIX_CHOICE_GET_RATIONAL = 0x412;
inline constexpr uint32_t PIX_CHOICE_GET_ASCII = 0x413;
inline constexpr uint32_t PIX_CHOICE_GET_ASCII_LEN = 0x414;
inline constexpr uint32_t PIX_CHOICE_GET_FLAGS = 0x415;

// The device driver's own message: lock (non-zero) or release the Still
// Image device.
inline constexpr uint32_t VTQ_DRV_STI_LOCK = 0xF00;

// Error codes (negative 16-bit ISIS codes, thrown as SDKErrorC). The one list
// of the project: every layer and every stand-in names its codes from here.
inline constexpr int32_t PIX_ERR_NOTSTARTED = -4400;  // tag message before start
inline constexpr int32_t PIX_ERR_NOPAGE = -4401;
inline constexpr int32_t PIX_ERR_SKIPBATCH = -4402;  // the host program skips the batch start
inline constexpr int32_t PIX_ERR_BADPARAMDATA = -4408;
inline constexpr int32_t PIX_ERR_TIMEOUT = -4410;        // time-out or abort
inline constexpr int32_t PIX_ERR_MEDIUM = -4426;         // medium error of the scanner
inline constexpr int32_t PIX_ERR_UPPERUNITOPEN = -4429;  // the scanner's upper unit is open
inline constexpr int32_t PIX_ERR_HARDWARE = -4431;       // hardware error of the scanner
inline constexpr int32_t PIX_ERR_SOFTWARE = -4433;
inline constexpr int32_t PIX_ERR_DEVICEBUSY = -4437;    // busy or held by another program
inline constexpr int32_t PIX_ERR_SEQUENCE = -4438;      // command sequence error
inline constexpr int32_t PIX_ERR_TRANSFERSIZE = -4463;  // no usable transfer size for the window
inline constexpr int32_t PIX_ERR_BATCHSEP = -4464;
inline constexpr int32_t PIX_ERR_MEMORY = -4500;
inline constexpr int32_t PIX_ERR_PARAM = -4501;
inline constexpr int32_t PIX_ERR_NOTAG = -4502;
inline constexpr int32_t PIX_ERR_INIWRITE = -4512;
inline constexpr int32_t PIX_ERR_FILEOPEN = -4515;  // a file cannot be opened
inline constexpr int32_t PIX_ERR_ENDZONE = -4522;
inline constexpr int32_t PIX_ERR_UNKNOWN = -4523;
inline constexpr int32_t PIX_ERR_CANCEL = -4526;
inline constexpr int32_t PIX_ERR_NOTCONFIGURED = -4536;  // no usable device after the start's choices
inline constexpr int32_t PIX_ERR_DRIVERBUSY = -4539;
inline constexpr int32_t PIX_ERR_CMDPENDING = -4556;
inline constexpr int32_t PIX_ERR_CMDABORTED = -4557;
inline constexpr int32_t PIX_ERR_CMDINVALID = -4558;
inline constexpr int32_t PIX_ERR_BADADAPTER = -4559;
inline constexpr int32_t PIX_ERR_NODEVICE = -4560;
inline constexpr int32_t PIX_ERR_CHECKCONDITION = -4561;  // ask the device for sense data
inline constexpr int32_t PIX_ERR_RESERVATION = -4579;
inline constexpr int32_t PIX_ERR_CLOSING = -4587;  // instance is being closed
inline constexpr int32_t PIX_ERR_BADOPCODE = -4624;
inline constexpr int32_t PIX_ERR_SHORTPAGE = -4700;  // page shorter than asked
// Conditions the scanner reports in its sense data.
inline constexpr int32_t PIX_ERR_ROUNDEDPARAM = -4701;
inline constexpr int32_t PIX_ERR_FEEDINGJAM = -4702;
inline constexpr int32_t PIX_ERR_CPUCHECK = -4703;
inline constexpr int32_t PIX_ERR_RAMCHECK = -4704;
inline constexpr int32_t PIX_ERR_ROMCHECK = -4705;
inline constexpr int32_t PIX_ERR_BADCDBFIELD = -4706;
inline constexpr int32_t PIX_ERR_BADLUN = -4707;
inline constexpr int32_t PIX_ERR_TOOMANYWINDOWS = -4708;
inline constexpr int32_t PIX_ERR_BADIDENTIFY = -4709;
inline constexpr int32_t PIX_ERR_PARAMCHANGED = -4710;
inline constexpr int32_t PIX_ERR_RESELECT = -4711;
inline constexpr int32_t PIX_ERR_PARITY = -4712;
inline constexpr int32_t PIX_ERR_INITIATORERROR = -4713;
inline constexpr int32_t PIX_ERR_BADMESSAGE = -4714;
inline constexpr int32_t PIX_ERR_ZEROREAD = -4715;
inline constexpr int32_t PIX_ERR_POWERONRESET = -4716;
inline constexpr int32_t PIX_ERR_COUNTONLY = -4760;     // the panel is in count-only mode
inline constexpr int32_t PIX_ERR_NOTEXTENGINE = -4761;  // text enhancement without either of its libraries

// Tag numbers the dispatch itself refers to (the tag catalogs add the rest).
inline constexpr uint16_t TAG_SCANNERID = 0x50A;
inline constexpr uint16_t TAG_JOBSEPDETECTED = 0x5A8;
inline constexpr uint16_t TAG_WINDOW = 0x69A;
inline constexpr uint16_t TAG_USEOLDAFFECTS = 0x14FE;
inline constexpr uint16_t TAG_COUNTERS_ENABLED = 0x1691;  // gates the counter messages

// Tag numbers of 0x700..0x76A are the driver's own: setting one is not
// forwarded along the chain.
inline constexpr uint16_t SDK_PRIVATE_TAG_FIRST = 0x700;
inline constexpr uint16_t SDK_PRIVATE_TAG_LAST = 0x76A;
