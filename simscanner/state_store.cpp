/*
 * Implements the two state stores, one shared through files and one inside the process. In both,
 * begin() takes the command lock and fills the caller's record, and end() stores any change under
 * a new generation before releasing the lock, so the calls must come in pairs. The file store
 * keeps the record it last read or wrote in copy_, which saves rereading the file while the
 * generation matches and shows end() which chunks differ. The device lock is separate and may stay
 * held across many commands.
 */
#include "simscanner/state_store.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/locking.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace vzsim {
namespace {

// A file opened for reading and writing, with an exclusive lock on its first byte.
class LockedFile {
 public:
  explicit LockedFile(const std::filesystem::path& path) {
#ifdef _WIN32
    // _SH_DENYNO lets other programs open the same file; exclusion comes from the lock alone.
    // _O_NOINHERIT, like O_CLOEXEC below, keeps the descriptor out of programs started from this
    // one.
    fd_ = _wsopen(path.wstring().c_str(), _O_RDWR | _O_CREAT | _O_BINARY | _O_NOINHERIT, _SH_DENYNO,
                  _S_IREAD | _S_IWRITE);
#else
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
#endif
    if (fd_ < 0) throw std::runtime_error("simscanner: cannot open " + path.string());
  }
  ~LockedFile() {
    if (locked_) unlock();
#ifdef _WIN32
    _close(fd_);
#else
    ::close(fd_);
#endif
  }
  // A copy would close the same descriptor a second time.
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;

  bool tryLock() {
#ifdef _WIN32
    // _locking works from the current file position, so locking and unlocking both seek to byte 0
    // first.
    _lseeki64(fd_, 0, SEEK_SET);
    locked_ = _locking(fd_, _LK_NBLCK, 1) == 0;
#else
    locked_ = ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
#endif
    return locked_;
  }
  void lock() {
#ifdef _WIN32
    // The C runtime's blocking form gives up after ten seconds; wait for as long as it takes.
    while (!tryLock()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
#else
    // A signal can interrupt the wait, so a failed call is tried again.
    while (::flock(fd_, LOCK_EX) != 0) {
    }
    locked_ = true;
#endif
  }
  void unlock() {
#ifdef _WIN32
    _lseeki64(fd_, 0, SEEK_SET);
    _locking(fd_, _LK_UNLCK, 1);
#else
    ::flock(fd_, LOCK_UN);
#endif
    locked_ = false;
  }
  bool locked() const { return locked_; }

  // Returns the bytes read, 0 on an error; a short count means the file ends early, and callers
  // compare it with the size they need.
  size_t readAt(uint64_t at, void* to, size_t n) {
#ifdef _WIN32
    if (_lseeki64(fd_, int64_t(at), SEEK_SET) < 0) return 0;
    int got = _read(fd_, to, unsigned(n));
#else
    ssize_t got = ::pread(fd_, to, n, off_t(at));
#endif
    return got < 0 ? 0 : size_t(got);
  }
  // Writes all n bytes or throws.
  void writeAt(uint64_t at, const void* from, size_t n) {
#ifdef _WIN32
    bool ok = _lseeki64(fd_, int64_t(at), SEEK_SET) >= 0 && _write(fd_, from, unsigned(n)) == int(n);
#else
    bool ok = ::pwrite(fd_, from, n, off_t(at)) == ssize_t(n);
#endif
    if (!ok) throw std::runtime_error("simscanner: cannot write the state file");
  }

 private:
  int fd_ = -1;
  bool locked_ = false;
};

class FileStore final : public StateStore {
 public:
  // prepare() creates the folder while commandLock_ is being initialised, before either file is
  // opened. This relies on dir_, commandLock_ and data_ being declared in that order.
  explicit FileStore(const std::string& dir)
      : dir_(dir), commandLock_(prepare(dir) / "state.lock"), data_(dir_ / "state.bin") {
    copy_ = std::make_unique<ScannerState>();
  }

  void begin(ScannerState& state) override {
    // Stays held on each return below, until end() releases it.
    commandLock_.lock();
    uint32_t header[2] = {0, 0};
    if (data_.readAt(0, header, sizeof header) != sizeof header || header[0] != ScannerState::kMagic) {
      state = ScannerState{};  // nothing stored yet: the scanner powers on
      haveCopy_ = false;
      return;
    }
    if (!haveCopy_ || header[1] != copy_->generation) {
      // The read may have overwritten part of copy_, so it no longer counts as a copy and end()
      // will write every chunk.
      if (data_.readAt(0, copy_.get(), sizeof(ScannerState)) != sizeof(ScannerState)) {
        state = ScannerState{};
        haveCopy_ = false;
        return;
      }
      haveCopy_ = true;
    }
    std::memcpy(&state, copy_.get(), sizeof state);
  }

  void end(ScannerState& state) override {
    // Only the changed parts of the record go to the file: an image READ
    // changes a few bytes, the tables rarely.
    constexpr size_t kChunk = 512;
    const auto* now = reinterpret_cast<const uint8_t*>(&state);
    const auto* before = reinterpret_cast<const uint8_t*>(copy_.get());
    // Without a copy the record is written even if the command changed nothing, which creates the
    // stored state on first use.
    bool changed = !haveCopy_ || std::memcmp(now, before, sizeof state) != 0;
    if (changed) {
      // Counts on from the copy, 7 to 8 for instance, or starts at 1; other programs see the new
      // number and reread.
      state.generation = (haveCopy_ ? copy_->generation : 0) + 1;
      for (size_t at = 0; at < sizeof state; at += kChunk) {
        const size_t n = std::min(kChunk, sizeof state - at);
        // The generation lies in chunk 0, which is therefore written with every change.
        if (!haveCopy_ || at == 0 || std::memcmp(now + at, before + at, n) != 0) data_.writeAt(at, now + at, n);
      }
      std::memcpy(copy_.get(), &state, sizeof state);
      haveCopy_ = true;
    }
    // Released after the writes, so the next holder does not read a half-written record.
    commandLock_.unlock();
  }

  bool tryLockDevice() override {
    if (deviceLock_) return false;  // this process holds it already
    // Locked through a local object first: if another holder has the lock, returning closes the
    // file and deviceLock_ stays empty.
    auto f = std::make_unique<LockedFile>(dir_ / "device.lock");
    if (!f->tryLock()) return false;
    deviceLock_ = std::move(f);
    return true;
  }
  // Destroying the LockedFile releases the lock; with none held this does nothing.
  void unlockDevice() override { deviceLock_.reset(); }
  bool deviceLockedHere() const override { return deviceLock_ != nullptr; }
  std::string folder() const override { return dir_.string(); }

 private:
  static std::filesystem::path prepare(const std::string& dir) {
    std::filesystem::create_directories(dir);
    return dir;
  }
  std::filesystem::path dir_;
  LockedFile commandLock_;
  LockedFile data_;
  std::unique_ptr<LockedFile> deviceLock_;
  std::unique_ptr<ScannerState> copy_;
  bool haveCopy_ = false;
};

class MemoryStore final : public StateStore {
 public:
  void begin(ScannerState& state) override {
    // The mutex stays locked until end(), which must run on the same thread.
    lock_.lock();
    std::memcpy(&state, &kept_, sizeof state);
  }
  void end(ScannerState& state) override {
    // kept_ still holds the record as begin() handed it out, so an unchanged record keeps its
    // generation.
    if (std::memcmp(&state, &kept_, sizeof state) != 0) {
      state.generation = kept_.generation + 1;
      std::memcpy(&kept_, &state, sizeof state);
    }
    lock_.unlock();
  }
  bool tryLockDevice() override {
    if (device_) return false;
    device_ = true;
    return true;
  }
  void unlockDevice() override { device_ = false; }
  bool deviceLockedHere() const override { return device_; }

 private:
  std::mutex lock_;
  ScannerState kept_{};
  bool device_ = false;
};

}  // namespace

std::unique_ptr<StateStore> makeMemoryStore() { return std::make_unique<MemoryStore>(); }
std::unique_ptr<StateStore> makeFileStore(const std::string& dir) { return std::make_unique<FileStore>(dir); }

}  // namespace vzsim
