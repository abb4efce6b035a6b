#include "sdklib/sdkmsg.h"

#include <cassert>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define VZ_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define VZ_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define VZ_POISON(p, n) ((void)(p), (void)(n))
#define VZ_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

#include "isis/sdkisis.h"
#include "sdklib/sdkkernels.h"
#include "sdklib/sdktick.h"

const char* const SDKMsgTypeNames[10] = {
    "SDK_MSG_WINDOW_START, // 0", "SDK_MSG_WINDOW_DONE,  // 1", "SDK_MSG_TAG_LONG,     // 2",
    "SDK_MSG_DATA,         // 3", "SDK_MSG_ERROR,        // 4", "SDK_MSG_SCAN_DONE,    // 5",
    "SDK_MSG_TAG_ASCII,    // 6", "SDK_MSG_TAG_RAT,      // 7", "SDK_MSG_BARDATAREADY, // 8",
    "SDK_MSG_NEXTPAGE,     // 9",
};

const char* SDKMsgTypeName(int kind) noexcept { return kind >= 0 && kind < 10 ? SDKMsgTypeNames[kind] : "unknown"; }

SDKMsgErrorC::SDKMsgErrorC(std::int32_t code, bool simulate) : m_lError(code), m_bSimulate(simulate) {
  if (code == PIX_ERR_NOPAGE) m_dwTimeStamp = sdk::TickCount();
}

namespace {

// Page-data blocks recently freed, kept for the next blocks of about the same
// size: a page travels as many equal pieces (device reads into shared
// buffers, converted output in inline areas), and handing a block back to the
// heap and taking a fresh one costs a heap trim and page faults for every
// piece. Blocks are binned by size class (4 KiB steps up to 64 KiB, 64 KiB
// steps above), so that the odd last piece of each page and the pieces of
// another mode find a block too; a block's bytes past what it was asked for
// are poisoned for the address sanitizer, as are pooled blocks while they
// wait. When every bin is taken, the one used longest ago makes room. The
// bound covers what a scan may hold in its queues at once (this scanner
// allows 64 MiB: a duplex colour sheet is over 20 MiB), so that a scan running
// ahead of the application still finds its blocks here.
class SDKBlockPoolC {
 public:
  // The bytes a block of n bytes is made with (n itself when not pooled).
  static std::size_t Capacity(std::uint32_t n) {
    if (n < kMinBlock) return n;
    const std::size_t step = n <= kSmallStep * 16 ? kSmallStep : kLargeStep;
    return (std::size_t(n) + step - 1) / step * step;
  }
  std::unique_ptr<std::uint8_t[]> Take(std::uint32_t n) {
    if (n < kMinBlock) return nullptr;
    const std::size_t size = Capacity(n);
    std::lock_guard lock(m_mutex);
    Bin* bin = Find(size);
    if (bin == nullptr || bin->blocks.empty()) return nullptr;
    std::unique_ptr<std::uint8_t[]> block = std::move(bin->blocks.back());
    bin->blocks.pop_back();
    bin->used = ++m_clock;
    m_dwBytes -= size;
    VZ_UNPOISON(block.get(), n);
    return block;
  }
  // A block for n bytes that Give can take back into its class.
  static std::unique_ptr<std::uint8_t[]> Make(std::uint32_t n) {
    const std::size_t size = Capacity(n);
    std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[size == 0 ? 1 : size]);
    if (block && size > n) VZ_POISON(block.get() + n, size - n);
    return block;
  }
  void Give(std::unique_ptr<std::uint8_t[]> block, std::uint32_t n) {
    if (n < kMinBlock) return;
    const std::size_t size = Capacity(n);
    std::vector<std::unique_ptr<std::uint8_t[]>> evicted;  // freed after the lock is let go
    std::lock_guard lock(m_mutex);
    try {
      Bin* bin = Find(size);
      if (bin == nullptr) {
        if (m_bins.size() == kMaxBins) {
          bin = Oldest();
          Evict(*bin, evicted);
        } else {
          bin = &m_bins.emplace_back();
        }
        bin->size = size;
      }
      // Room within the bound: the blocks of bins used longest ago go first.
      while (m_dwBytes + size > kMaxBytes) {
        Bin* old = Oldest(bin);
        if (old == nullptr) return;
        Evict(*old, evicted);
      }
      bin->blocks.push_back(nullptr);
      VZ_POISON(block.get(), size);
      bin->blocks.back() = std::move(block);
      bin->used = ++m_clock;
    } catch (const std::bad_alloc&) {
      return;  // the block goes back to the heap
    }
    m_dwBytes += size;
  }
  ~SDKBlockPoolC() {
    for (Bin& bin : m_bins)
      for (auto& block : bin.blocks) VZ_UNPOISON(block.get(), bin.size);
  }

 private:
  struct Bin {
    std::size_t size = 0;
    std::uint64_t used = 0;
    std::vector<std::unique_ptr<std::uint8_t[]>> blocks;
  };
  Bin* Find(std::size_t size) {
    for (Bin& bin : m_bins)
      if (bin.size == size) return &bin;
    return nullptr;
  }
  // The bin used longest ago that holds blocks (any bin when all are empty),
  // other than `keep`.
  Bin* Oldest(const Bin* keep = nullptr) {
    Bin* oldest = nullptr;
    for (Bin& bin : m_bins) {
      if (&bin == keep || (keep && bin.blocks.empty())) continue;
      if (!oldest || bin.used < oldest->used) oldest = &bin;
    }
    return oldest;
  }
  void Evict(Bin& bin, std::vector<std::unique_ptr<std::uint8_t[]>>& out) {
    out.reserve(out.size() + bin.blocks.size());  // throws before anything moved
    for (auto& block : bin.blocks) {
      VZ_UNPOISON(block.get(), bin.size);
      m_dwBytes -= bin.size;
      out.push_back(std::move(block));
    }
    bin.blocks.clear();
  }
  static constexpr std::uint32_t kMinBlock = 4096;
  static constexpr std::size_t kSmallStep = 4096;
  static constexpr std::size_t kLargeStep = 65536;
  static constexpr std::size_t kMaxBytes = 64u << 20;
  static constexpr std::size_t kMaxBins = 16;
  std::mutex m_mutex;
  std::vector<Bin> m_bins;  // grows to kMaxBins and stays: Bin pointers are used under the lock only
  std::size_t m_dwBytes = 0;
  std::uint64_t m_clock = 0;
};

SDKBlockPoolC& BlockPool() {
  static SDKBlockPoolC* pool = new SDKBlockPoolC;  // outlives buffers freed during exit
  return *pool;
}

}  // namespace

SDKDataBufferC::~SDKDataBufferC() {
  if (m_pData) BlockPool().Give(std::move(m_pData), m_dwLength == 0 ? 1 : m_dwLength);
}

SDKDataBufferC* SDKDataBufferC::Allocate(std::uint32_t n) noexcept {
  auto* buffer = new (std::nothrow) SDKDataBufferC;
  if (buffer == nullptr) return nullptr;
  const std::uint32_t size = n == 0 ? 1 : n;
  buffer->m_pData = BlockPool().Take(size);
  if (!buffer->m_pData) buffer->m_pData = SDKBlockPoolC::Make(size);
  if (!buffer->m_pData) {
    delete buffer;
    return nullptr;
  }
  buffer->m_dwLength = n;
  // Fill marker: shows in a dump which parts of a page the device never wrote.
  std::uint8_t* p = buffer->m_pData.get();
  if (n > 0) {
    p[0] = 0x6A;
    p[n - 1] = 0x6A;
  }
  for (std::uint32_t i = 256; n > 256 && i < n - 256; i += 512) p[i] = 0x6A;
  return buffer;
}

std::int32_t SDKDataBufferC::Release() noexcept {
  const std::int32_t left = m_lRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  assert(left >= 0 && "SDKDataBufferC released more often than referenced");
  if (left == 0) delete this;
  return left;
}

SDKMsgDataC::SDKMsgDataC(std::int32_t plane, SDKDataBufferC* buffer, std::uint32_t offset, std::uint32_t length)
    : m_dwLength(length), m_lPlane(plane), m_pBuffer(buffer), m_dwOffset(offset), m_dwCapacity(length) {
  assert(buffer != nullptr && offset + static_cast<std::uint64_t>(length) <= buffer->GetLength());
  buffer->AddRef();
}

SDKMsgDataC::SDKMsgDataC(std::int32_t plane, std::uint32_t capacity, bool zeroFill)
    : m_dwLength(capacity), m_lPlane(plane), m_dwCapacity(capacity), m_pInline(BlockPool().Take(capacity)) {
  if (!m_pInline) {
    m_pInline = SDKBlockPoolC::Make(capacity);
    if (!m_pInline) throw std::bad_alloc();
  }
  if (zeroFill) std::memset(m_pInline.get(), 0, capacity);
}

SDKMsgDataC::~SDKMsgDataC() {
  // A second destruction is a programming error; debug builds stop here.
  assert(m_dwOffset != kFreed && "SDKMsgDataC destroyed twice");
  if (m_pBuffer != nullptr) m_pBuffer->Release();
  if (m_pInline) BlockPool().Give(std::move(m_pInline), m_dwCapacity);
  m_pBuffer = nullptr;
  m_dwOffset = kFreed;
}

SDKMsgDataC::SDKMsgDataC(std::int32_t plane, std::shared_ptr<const SDKDataSourceC> source, std::uint32_t length)
    : m_dwLength(length), m_lPlane(plane), m_dwCapacity(length), m_pSource(std::move(source)) {
  assert(m_pSource != nullptr);
}

std::uint8_t* SDKMsgDataC::GetData() {
  assert(m_dwOffset != kFreed && "SDKMsgDataC used after it was destroyed");
  if (m_pSource) {
    // A reader that wants the bytes in place: they are made once, and the
    // message is an ordinary one from then on.
    std::unique_ptr<std::uint8_t[]> block = BlockPool().Take(m_dwCapacity);
    if (!block) block = SDKBlockPoolC::Make(m_dwCapacity);
    if (!block || !CopyFromSource(block.get(), 0, m_dwLength)) {
      if (block) BlockPool().Give(std::move(block), m_dwCapacity);
      throw std::bad_alloc();
    }
    m_pInline = std::move(block);
    m_pSource.reset();
    m_bSourceInverted = false;
  }
  return m_pBuffer == nullptr ? m_pInline.get() : m_pBuffer->GetData() + m_dwOffset;
}

bool SDKMsgDataC::CopyOut(std::uint8_t* dst, std::uint32_t offset, std::uint32_t n) {
  if (std::uint64_t(offset) + n > m_dwLength) return false;
  if (n == 0) return true;
  if (m_pSource) return CopyFromSource(dst, offset, n);
  std::memcpy(dst, GetData() + offset, n);
  return true;
}

bool SDKMsgDataC::CopyFromSource(std::uint8_t* dst, std::uint32_t offset, std::uint32_t n) const {
  return m_bSourceInverted ? m_pSource->CopyOutInverted(dst, offset, n) : m_pSource->CopyOut(dst, offset, n);
}

void SDKMsgDataC::Invert() {
  if (m_pSource)
    m_bSourceInverted = !m_bSourceInverted;
  else
    sdk::InvertBytes(GetData(), m_dwLength);
}

void SDKMsgDataC::SetLength(std::uint32_t length) noexcept {
  assert(length <= m_dwCapacity);
  m_dwLength = length <= m_dwCapacity ? length : m_dwCapacity;
}

SDKMsgDataPtr CreateDataMessage(std::uint32_t n) noexcept {
  SDKDataBufferC* buffer = SDKDataBufferC::Allocate(n);
  if (buffer == nullptr) return nullptr;
  SDKMsgDataPtr msg(new (std::nothrow) SDKMsgDataC(0, buffer, 0, n));
  buffer->Release();  // the message now holds the only reference (or none: freed)
  return msg;
}

void SDKMsgListC::PushBack(SDKMsgPtr msg) noexcept {
  SDKMsgC* m = msg.release();
  m->m_pNext = nullptr;
  if (m_pHead == nullptr)
    m_pHead = m;
  else
    m_pTail->m_pNext = m;
  m_pTail = m;
}

SDKMsgPtr SDKMsgListC::PopFront() noexcept {
  SDKMsgC* m = m_pHead;
  if (m == nullptr) return nullptr;
  m_pHead = m->m_pNext;
  if (m_pHead == nullptr) m_pTail = nullptr;
  m->m_pNext = nullptr;
  return SDKMsgPtr(m);
}

std::size_t SDKMsgListC::Clear() noexcept {
  std::size_t n = 0;
  while (SDKMsgPtr m = PopFront()) ++n;
  return n;
}
