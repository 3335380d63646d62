#include "photo/PhotoDecoder.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/jobs.h"

namespace photo {

namespace {

// A PNG cannot be shrunk while it is decoded, so it is decoded whole first; saved photos are
// JPEG, and a PNG one this large is refused rather than held at full size for a moment.
constexpr std::int64_t kMaxPngPhotoPixels = 4096 * 4096;

// The decodes waiting for a worker. They wait here rather than in the engine queue so each free
// worker takes the best one at that moment (urgent first, then the newest), and so the album
// never holds more workers than it had of its own: the frames need the other cores.
class Decoder {
 public:
  Decoder() : limit_(int(std::max(1u, std::min(2u, std::thread::hardware_concurrency() / 2)))) {}

  void push(std::shared_ptr<DecodeJob> job, std::string text, int need_w, int need_h, bool urgent) {
    std::lock_guard lock(mutex_);
    (urgent ? urgent_ : newest_)
        .push_back(Request{std::move(job), std::move(text), need_w, need_h});
    ++unfinished_;
    if (active_ < limit_) {
      ++active_;
      post_locked();
    }
  }

  void wait_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return unfinished_ == 0; });
  }

 private:
  struct Request {
    std::shared_ptr<DecodeJob> job;
    std::string text;
    int need_w = 0, need_h = 0;
  };

  // One decode per job: between two decodes the engine's other work gets its turn.
  void post_locked() {
    const auto lane = urgent_.empty() ? engine::JobLane::normal : engine::JobLane::urgent;
    if (engine::jobs().post([this] { run_one(); }, lane)) return;
    --active_;
    fail_all_locked("the background workers have stopped");
  }

  void run_one() {
    Request r;
    {
      std::lock_guard lock(mutex_);
      if (!urgent_.empty()) {
        r = std::move(urgent_.front());
        urgent_.pop_front();
      } else if (!newest_.empty()) {
        // Newest first: the slots of the page in view start last.
        r = std::move(newest_.back());
        newest_.pop_back();
      } else {
        --active_;
        return;
      }
    }
    try {
      if (r.job->cancelled.load(std::memory_order_relaxed))
        finish_failed(*r.job, "no longer wanted");
      else
        decode_photo(*r.job, r.text, r.need_w, r.need_h);
    } catch (const std::exception& e) {
      finish_failed(*r.job, std::string("the decode failed: ") + e.what());
    }
    std::lock_guard lock(mutex_);
    if (--unfinished_ == 0) idle_.notify_all();
    if (urgent_.empty() && newest_.empty()) {
      --active_;
    } else {
      post_locked();
    }
  }

  static void finish_failed(DecodeJob& job, std::string why) {
    job.image.reset();
    job.error = std::move(why);
    job.ready.store(true, std::memory_order_release);
  }

  void fail_all_locked(const std::string& why) {
    for (auto* queue : {&urgent_, &newest_}) {
      for (auto& r : *queue) finish_failed(*r.job, why);
      unfinished_ -= queue->size();
      queue->clear();
    }
    if (unfinished_ == 0) idle_.notify_all();
  }

  const int limit_;
  std::mutex mutex_;
  std::condition_variable idle_;
  std::deque<Request> urgent_, newest_;
  std::size_t unfinished_ = 0;  // queued or being decoded
  int active_ = 0;              // jobs of ours in the engine queue, running ones included
};

Decoder& decoder() {
  // Never destroyed: a decode may still be running on a worker while the program exits.
  static Decoder* const d = new Decoder;
  return *d;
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
  int w = 0, h = 0;
  if (text.empty()) {
    job.error = "the photo is empty";
  } else if (auto bytes = engine::base64_decode(text, &err); !bytes) {
    job.error = "not Base64: " + err;
  } else if (!engine::image_size(*bytes, &w, &h, &err)) {
    job.error = "not an image: " + err;
  } else if (!engine::is_jpeg(*bytes) && std::int64_t{w} * h > kMaxPngPhotoPixels) {
    job.error = "a " + std::to_string(w) + "x" + std::to_string(h) + " PNG is too large to show";
  } else {
    job.scale_denom = 1;
    if (engine::is_jpeg(*bytes)) {
      job.scale_denom = pick_scale_denom(w, h, need_w, need_h);
      job.image = engine::decode_jpeg(*bytes, job.scale_denom, &err);
    } else {
      job.image = engine::decode_image(*bytes, &err);
    }
    if (!job.image || job.image->empty()) {
      job.image.reset();
      job.error = "not an image: " + err;
    } else if (need_w > 0 && need_h > 0) {
      // Whatever its size, the photo is kept no larger than the slot needs: past what the decoder
      // can shrink (an eighth), the rest is averaged away here.
      const int more = std::min(job.image->width / need_w, job.image->height / need_h);
      if (more >= 2) {
        job.image = engine::shrink_image(*job.image, more);
        job.scale_denom *= more;
      }
    }
  }
  job.ready.store(true, std::memory_order_release);
}

bool take_read_budget(std::int64_t frame) {
  constexpr int kReadsPerFrame = 4;
  static std::int64_t current = -1;
  static int used = 0;
  if (frame != current) current = frame, used = 0;
  return used++ < kReadsPerFrame;
}

std::shared_ptr<DecodeJob> decode_photo_async(std::string text, int need_w, int need_h,
                                              bool urgent) {
  auto job = std::make_shared<DecodeJob>();
  decoder().push(job, std::move(text), need_w, need_h, urgent);
  return job;
}

void wait_for_decodes() {
  decoder().wait_idle();
}

}  // namespace photo
