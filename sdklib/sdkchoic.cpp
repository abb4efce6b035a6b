#include "sdklib/sdkchoic.h"

#include <cstring>

#include "sdklib/sdktags.h"
#include "sdklib/sdktagtrace.h"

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
    sdktrace::Print(sdktrace::kUnknown, "bad; called SDKChoiceAnyC::GetAscii");
    return "bad";
}
unsigned short SDKChoiceAnyC::GetAsciiLen(long) const {
    sdktrace::Print(sdktrace::kUnknown, "bad; called SDKChoiceAnyC::GetAsciiLen");
    return 0;
}
SDKLongC SDKChoiceAnyC::GetLong(long) const {
    sdktrace::Print(sdktrace::kUnknown, "bad; called SDKChoiceAnyC::GetLong");
    return 0;
}
SDKRationalC SDKChoiceAnyC::GetRational(long) const {
    sdktrace::Print(sdktrace::kUnknown, "bad; called SDKChoiceAnyC::GetRational");
    return SDKRationalC();
}
std::string SDKChoiceAnyC::GetAsciiDefault() const {
    sdktrace::Print(sdktrace::kUnknown, "bad; called SDKChoiceAnyC::GetAsciiDefault");
    return "bad";
}
SDKLongC SDKChoiceAnyC::GetLongDefault(long) const {
    sdktrace::Print(sdktrace::kUnknown, "bad; called SDKChoiceAnyC::GetLongDefault");
    return 0;
}
SDKRationalC SDKChoiceAnyC::GetRationalDefault(long) const {
    sdktrace::Print(sdktrace::kUnknown, "bad; called SDKChoiceAnyC::GetRationalDefault");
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

long SDKChoiceRangeC::GetCount() const {
    if (m_step.Num() == 0) return 1201;
    return static_cast<long>((m_max - m_min) / m_step) + 1;
}

SDKRationalC SDKChoiceRangeC::GetRational(long index) const {
    if (sdkchoice::IsStep(index)) return m_step;
    long p = Position(index, GetCount());
    if (m_step.Num() == 0) return m_min + (m_max - m_min) * SDKRationalC(p, 1200);
    return m_min + SDKRationalC(p) * m_step;
}
