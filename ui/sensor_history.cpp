// The ring of samples and marks, and the history as CSV.
#include "ui/sensor_history.h"

#include "phone/phone_texts.h"
#include "phone/sensor_record.h"

#include <cmath>

namespace vostrel {

SensorHistory::SensorHistory(std::size_t capacity) : capacity_(capacity > 0 ? capacity : 1) {}

void SensorHistory::recordTick(const std::optional<SensorData> &readings) {
    samples_.push_back({clock(), readings});
    ++nextSequence_;
    // A deque gives its blocks back as the oldest samples go, so a full ring
    // stays at its size however long the run.
    while (samples_.size() > capacity_)
        samples_.pop_front();
    const uint64_t first = firstSequence();
    while (!marks_.empty() && marks_.front().beforeSample < first)
        marks_.pop_front();
    if (onSample)
        onSample(samples_.back());
    changed();
}

void SensorHistory::recordMark(LinkEvent event) {
    marks_.push_back({clock(), event, nextSequence_});
    // At most one mark a sample: a line that comes and goes between ticks
    // cannot fill memory either.
    while (marks_.size() > capacity_)
        marks_.pop_front();
    changed();
}

void SensorHistory::clear() {
    samples_.clear();
    marks_.clear();
    changed();
}

std::size_t SensorHistory::bytesWhenFull() const {
    return capacity_ * (sizeof(SensorSample) + sizeof(LinkMark));
}

void SensorHistory::changed() const {
    if (onChange)
        onChange();
}

bool isReading(double value) {
    return std::isfinite(value) && std::fabs(value) <= ReadingLimit;
}

std::string historyCsv(const SensorHistory &history) {
    std::string text = sensorCsvHeader() + "\n";
    for (std::size_t i = 0; i < history.size(); ++i) {
        const SensorSample &sample = history.sample(i);
        text += sensorCsvLine(sample.time, sample.readings) + "\n";
    }
    return text;
}

} // namespace vostrel
