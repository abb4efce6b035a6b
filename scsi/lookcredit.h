// Whether a side of a hand-over looks for the other's answer before it
// sleeps. A look pays only while the other side usually answers within it.
// Each answer found in a look earns a little credit; a look that comes back
// empty-handed (a long command, a machine whose processors are all busy)
// costs more; while the credit is spent the side sleeps at once, earning it
// back one wait at a time. A sheet's run of short READs behind one long one
// keeps the looks; a side that mostly misses looks only now and then.
#pragma once

#include <algorithm>

class LookCredit {
 public:
  static constexpr int kMaxCredit = 16;
  static constexpr int kMissCost = 8;

  // Asked once a wait: true to look first. A wait that does not look earns
  // back one unit.
  bool ShouldLook() {
    if (m_credit >= 0) return true;
    ++m_credit;
    return false;
  }
  void Found() { m_credit = std::min(m_credit + 1, kMaxCredit); }
  void Missed() { m_credit -= kMissCost; }

 private:
  int m_credit = kMaxCredit;  // a new side looks
};
