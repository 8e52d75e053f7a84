// SensorHistory: the readings of the whole run, one sample a polling tick, and
// the moments the link was lost and a phone connected, kept in a bounded ring
// so that a long run cannot grow without end. Plain logic without a widget:
// the window's tick records into it, the history window and the record on
// disk are told of what comes.
#pragma once

#include "link/zdk_api.h"
#include "phone/readings.h"
#include "phone/sensor_record.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

namespace vostrel {

enum class LinkEvent { Lost, Connected };

struct LinkMark {
    SampleClock::time_point time;
    LinkEvent event = LinkEvent::Lost;
    // The sequence number of the first sample recorded after the mark.
    uint64_t beforeSample = 0;
};

class SensorHistory {
  public:
    // A day of ticks at the fastest interval, one second.
    static constexpr std::size_t DefaultCapacity = 24 * 60 * 60;

    explicit SensorHistory(std::size_t capacity = DefaultCapacity);
    SensorHistory(const SensorHistory &) = delete;
    SensorHistory &operator=(const SensorHistory &) = delete;

    // Where the time stamps come from; the system clock unless a test or a
    // benchmark sets its own.
    std::function<SampleClock::time_point()> clock = [] { return SampleClock::now(); };
    // The polling interval, zero when there are no ticks. Samples much
    // further apart than this have ticks missing between them (a suspended
    // machine), which the plot shows as a gap.
    std::chrono::milliseconds tickInterval{0};

    // One polling tick's sample; none for a tick without readings.
    void recordTick(const std::optional<SensorData> &readings);
    void recordMark(LinkEvent event);
    // Forgets every sample and mark (the record on disk keeps its lines).
    void clear();

    std::size_t size() const { return samples_.size(); }
    bool empty() const { return samples_.empty(); }
    std::size_t capacity() const { return capacity_; }
    // Oldest first.
    const SensorSample &sample(std::size_t index) const { return samples_[index]; }
    const SensorSample &newest() const { return samples_.back(); }
    // The sequence number of sample(0); numbers count every sample recorded
    // since the start, so that they stay with a sample as older ones go.
    uint64_t firstSequence() const { return nextSequence_ - samples_.size(); }
    // Oldest first; only marks not older than the oldest sample are kept.
    const std::deque<LinkMark> &marks() const { return marks_; }

    // The most memory the samples and marks take once the ring is full.
    std::size_t bytesWhenFull() const;

    // Told each sample as it is recorded (the record on disk).
    std::function<void(const SensorSample &)> onSample;
    // Told after every change: a sample, a mark, a clear (the view).
    std::function<void()> onChange;

  private:
    void changed() const;

    std::size_t capacity_;
    std::deque<SensorSample> samples_;
    std::deque<LinkMark> marks_;
    uint64_t nextSequence_ = 0;
};

// A reading that can be shown and plotted: a number within what the window's
// columns hold.
bool isReading(double value);

// The whole history as a CSV text: the header line, then one line a sample.
std::string historyCsv(const SensorHistory &history);

} // namespace vostrel
