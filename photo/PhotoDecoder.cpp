#include "photo/PhotoDecoder.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace photo {

namespace {

// Reads the size from a baseline or progressive JPEG header without decoding it.
bool jpeg_size(const std::vector<std::uint8_t>& b, int& w, int& h) {
  std::size_t i = 2;
  if (b.size() < 4 || b[0] != 0xFF || b[1] != 0xD8) return false;
  while (i + 9 < b.size()) {
    if (b[i] != 0xFF) return false;
    std::uint8_t marker = b[i + 1];
    std::size_t len = std::size_t(b[i + 2]) << 8 | b[i + 3];
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      h = b[i + 5] << 8 | b[i + 6];
      w = b[i + 7] << 8 | b[i + 8];
      return w > 0 && h > 0;
    }
    i += 2 + len;
  }
  return false;
}

class Workers {
 public:
  Workers() {
    unsigned n = std::max(1u, std::min(2u, std::thread::hardware_concurrency() / 2));
    for (unsigned i = 0; i < n; ++i) threads_.emplace_back([this] { run(); });
  }
  ~Workers() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
  }
  void push(std::function<void()> task, bool urgent) {
    {
      std::lock_guard lock(mutex_);
      (urgent ? urgent_ : tasks_).push_back(std::move(task));
      ++unfinished_;
    }
    wake_.notify_one();
  }
  void wait_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return unfinished_ == 0; });
  }

 private:
  void run() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stop_ || !tasks_.empty() || !urgent_.empty(); });
        if (stop_ && tasks_.empty() && urgent_.empty()) return;
        if (!urgent_.empty()) {
          task = std::move(urgent_.front());
          urgent_.pop_front();
        } else {
          // Newest first: the slots of the page in view start last.
          task = std::move(tasks_.back());
          tasks_.pop_back();
        }
      }
      task();
      std::lock_guard lock(mutex_);
      if (--unfinished_ == 0) idle_.notify_all();
    }
  }
  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::deque<std::function<void()>> tasks_, urgent_;
  std::size_t unfinished_ = 0;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

std::atomic<bool> g_main_thread{false};

Workers& workers() {
  static Workers w;
  return w;
}

}  // namespace

int pick_scale_denom(int w, int h, int need_w, int need_h) {
  if (need_w <= 0 || need_h <= 0) return 1;
  int best = 1;
  for (int d : {2, 4, 8})
    if ((w + d - 1) / d >= need_w && (h + d - 1) / d >= need_h) best = d;
  return best;
}

void decode_photo(DecodeJob& job, const std::string& text, int need_w, int need_h) {
  std::string err;
  if (text.empty()) {
    job.error = "the photo is empty";
  } else if (auto bytes = engine::base64_decode(text, &err); !bytes) {
    job.error = "not Base64: " + err;
  } else {
    int w = 0, h = 0;
    if (jpeg_size(*bytes, w, h)) {
      job.scale_denom = pick_scale_denom(w, h, need_w, need_h);
      job.image = engine::decode_jpeg(*bytes, job.scale_denom, &err);
    } else {
      job.scale_denom = 1;
      job.image = engine::decode_image(*bytes, &err);
    }
    if (!job.image || job.image->empty()) {
      job.image.reset();
      job.error = "not an image: " + err;
    }
  }
  job.ready.store(true, std::memory_order_release);
}

void set_decode_on_main_thread(bool on) {
  g_main_thread.store(on);
}

bool take_read_budget(std::int64_t frame) {
  // The simple album reads and decodes every photo the moment its slot asks.
  if (g_main_thread.load()) return true;
  constexpr int kReadsPerFrame = 4;
  static std::int64_t current = -1;
  static int used = 0;
  if (frame != current) current = frame, used = 0;
  return used++ < kReadsPerFrame;
}

std::shared_ptr<DecodeJob> decode_photo_async(std::string text, int need_w, int need_h,
                                              bool urgent) {
  auto job = std::make_shared<DecodeJob>();
  if (g_main_thread.load()) {
    decode_photo(*job, text, 0, 0);
    return job;
  }
  workers().push(
      [job, text = std::move(text), need_w, need_h] { decode_photo(*job, text, need_w, need_h); },
      urgent);
  return job;
}

void wait_for_decodes() {
  workers().wait_idle();
}

}  // namespace photo
