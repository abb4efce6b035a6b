#include "sdklib/sdkchoic.h"

#include <cstdint>
#include <cstring>

#include "sdklib/sdktags.h"
#include "sdklib/sdkprint.h"

using sdktagerr::kParam;
using sdktagerr::Raise;

std::string SDKChoiceC::GetAscii(long) const { Raise(kParam); }
unsigned short SDKChoiceC::GetAsciiLen(long) const { Raise(kParam); }
SDKLongC SDKChoiceC::GetLong(long) const { Raise(kParam); }
SDKRationalC SDKChoiceC::GetRational(long) const { Raise(kParam); }
std::string SDKChoiceC::GetAsciiDefault() const { Raise(kParam); }
SDKLongC SDKChoiceC::GetLongDefault(long) const { Raise(kParam); }
SDKRationalC SDKChoiceC::GetRationalDefault(long) const { Raise(kParam); }
long SDKChoiceC::FindAscii(const char*, long*, bool*) const { Raise(kParam); }

long SDKChoiceC::Position(long index, long count) {
    if (sdkchoice::IsLast(index)) index = count - 1;
    else if (sdkchoice::IsFirst(index)) index = 0;
    if (index < 0 || index >= count) Raise(kParam);
    return index;
}

// Current-value choices answer what a tag of another type would ask of them
// with a trace and a harmless value.
std::string SDKChoiceAnyC::GetAscii(long) const {
    SDKDebugPrint(SDK_DEBUG_UNKNOWN, "bad; called SDKChoiceAnyC::GetAscii");
    return "bad";
}
unsigned short SDKChoiceAnyC::GetAsciiLen(long) const {
    SDKDebugPrint(SDK_DEBUG_UNKNOWN, "bad; called SDKChoiceAnyC::GetAsciiLen");
    return 0;
}
SDKLongC SDKChoiceAnyC::GetLong(long) const {
    SDKDebugPrint(SDK_DEBUG_UNKNOWN, "bad; called SDKChoiceAnyC::GetLong");
    return 0;
}
SDKRationalC SDKChoiceAnyC::GetRational(long) const {
    SDKDebugPrint(SDK_DEBUG_UNKNOWN, "bad; called SDKChoiceAnyC::GetRational");
    return SDKRationalC();
}
std::string SDKChoiceAnyC::GetAsciiDefault() const {
    SDKDebugPrint(SDK_DEBUG_UNKNOWN, "bad; called SDKChoiceAnyC::GetAsciiDefault");
    return "bad";
}
SDKLongC SDKChoiceAnyC::GetLongDefault(long) const {
    SDKDebugPrint(SDK_DEBUG_UNKNOWN, "bad; called SDKChoiceAnyC::GetLongDefault");
    return 0;
}
SDKRationalC SDKChoiceAnyC::GetRationalDefault(long) const {
    SDKDebugPrint(SDK_DEBUG_UNKNOWN, "bad; called SDKChoiceAnyC::GetRationalDefault");
    return SDKRationalC();
}

SDKLongC SDKChoiceLongCurrentC::GetLong(long) const { return m_pTag->GetLong(0); }
SDKRationalC SDKChoiceRationalCurrentC::GetRational(long) const { return m_pTag->GetRational(0); }
std::string SDKChoiceAsciiCurrentC::GetAscii(long) const { return m_pTag->GetAscii(); }
unsigned short SDKChoiceAsciiCurrentC::GetAsciiLen(long) const {
    return static_cast<unsigned short>(m_pTag->GetAscii().size() + 1);
}

SDKLongC SDKChoiceLongListC::GetLong(long index) const {
    if (sdkchoice::IsStep(index)) Raise(kParam);
    return m_pValues[Position(index, m_lCount)];
}

SDKRationalC SDKChoiceRationalListC::GetRational(long index) const {
    if (sdkchoice::IsStep(index)) Raise(kParam);
    return m_pValues[Position(index, m_lCount)];
}

const SDKChoiceTextEntry& SDKChoiceAsciiListC::Entry(long index) const {
    if (sdkchoice::IsStep(index)) Raise(kParam);
    return m_pEntries[Position(index, m_lCount)];
}
std::string SDKChoiceAsciiListC::GetAscii(long index) const { return Entry(index).text; }
unsigned short SDKChoiceAsciiListC::GetAsciiLen(long index) const {
    return static_cast<unsigned short>(Entry(index).text.size() + 1);
}

long SDKChoiceAsciiListC::FindAscii(const char* text, long* extra, bool* found) const {
    for (long i = 0; text && i < m_lCount; ++i) {
        if (m_pEntries[i].text == text) {
            if (extra) *extra = m_pEntries[i].extra;
            if (found) *found = true;
            return m_pEntries[i].value;
        }
    }
    if (extra) *extra = 0;
    if (found) *found = false;
    return 0;
}

namespace {
// Ranges are computed exactly in wide integers and brought back into a
// normalised 32-bit fraction, so a span wider than 2^31 does not wrap.
using Wide = __int128;

SDKRationalC Narrow(Wide n, Wide d) {
    if (d < 0) { n = -n; d = -d; }
    if (d == 0) d = 1;
    Wide a = n < 0 ? -n : n, b = d;
    while (b != 0) { Wide t = a % b; a = b; b = t; }
    if (a > 1) { n /= a; d /= a; }
    while (d > 1000000 || n > INT32_MAX || n < INT32_MIN) { n /= 10; d /= 10; if (d == 0) d = 1; }
    return SDKRationalC(static_cast<long>(n), static_cast<long>(d));
}
}  // namespace

long SDKChoiceRangeC::GetCount() const {
    if (m_step.Num() == 0) return 1201;
    // (max - min) / step
    Wide num = (static_cast<Wide>(m_max.Num()) * m_min.Den() - static_cast<Wide>(m_min.Num()) * m_max.Den()) * m_step.Den();
    Wide den = static_cast<Wide>(m_max.Den()) * m_min.Den() * m_step.Num();
    if (den == 0) return 1;
    Wide q = num / den + 1;
    if (q < 1) return 1;
    return q > INT32_MAX ? INT32_MAX : static_cast<long>(q);
}

SDKRationalC SDKChoiceRangeC::GetRational(long index) const {
    if (sdkchoice::IsStep(index)) return m_step;
    long p = Position(index, GetCount());
    if (m_step.Num() == 0) return m_min + (m_max - m_min) * SDKRationalC(p, 1200);
    // min + p * step
    Wide num = static_cast<Wide>(m_min.Num()) * m_step.Den() + static_cast<Wide>(p) * m_step.Num() * m_min.Den();
    Wide den = static_cast<Wide>(m_min.Den()) * m_step.Den();
    return Narrow(num, den);
}
