// A thread that takes work handed to it about every millisecond (chunks of records to write or
// to digest) looks for the next piece itself for a while before it sleeps: waking a sleeping
// thread costs the thread that hands the work a good part of a millisecond on a busy machine.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {

// How often the taker looks, and how many times before it sleeps until woken.
inline constexpr auto kLookEvery = std::chrono::microseconds(500);
inline constexpr int kLooks = 40;

// Until ready(), under `l`: looking every kLookEvery, then asleep with `asleep` set, which is
// when the other side must notify `cv` (under or after the same lock) once it makes ready()
// true.
template <class Ready>
void wait_looking(std::condition_variable& cv, std::unique_lock<std::mutex>& l, bool& asleep, Ready ready) {
  for (int looks = 0; !ready(); ++looks) {
    if (looks < kLooks) {
      cv.wait_for(l, kLookEvery);
      continue;
    }
    asleep = true;
    cv.wait(l, ready);
    asleep = false;
  }
}

}  // namespace platform
