#include "io/gdsii/gdsii_read_progress.h"

#include <array>
#include <mutex>
#include <utility>

namespace zoru2::gdsii {

namespace {

constexpr int kRelaySlots = 32;

struct RelaySlot {
  parser::common::ProgressCallback target = nullptr;
  int last = -1;
  bool busy = false;
};

std::array<RelaySlot, kRelaySlots> g_slots;
// Guards taking and returning slots. The forwarding itself needs no lock:
// a slot's fields are set before the read's threads start and its calls never
// overlap.
std::mutex g_slots_mutex;

template <int I>
void Relay(int percent) {
  RelaySlot& slot = g_slots[I];
  if (percent <= slot.last) return;
  slot.last = percent;
  slot.target(percent);
}

template <int... I>
constexpr std::array<parser::common::ProgressCallback, sizeof...(I)> MakeRelays(
    std::integer_sequence<int, I...>) {
  return {&Relay<I>...};
}

constexpr auto kRelays = MakeRelays(std::make_integer_sequence<int, kRelaySlots>());

}  // namespace

ProgressRelay::ProgressRelay(parser::common::ProgressCallback target) : callback_(target) {
  if (target == nullptr) return;
  std::lock_guard<std::mutex> lock(g_slots_mutex);
  for (int i = 0; i < kRelaySlots; ++i) {
    if (g_slots[i].busy) continue;
    g_slots[i] = RelaySlot{target, -1, true};
    slot_ = i;
    callback_ = kRelays[i];
    return;
  }
}

ProgressRelay::~ProgressRelay() {
  if (slot_ < 0) return;
  std::lock_guard<std::mutex> lock(g_slots_mutex);
  g_slots[slot_] = RelaySlot{};
}

}  // namespace zoru2::gdsii
