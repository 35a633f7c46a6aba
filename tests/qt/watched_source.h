#pragma once
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

#include "ui/qt/picture_store.h"

// A source of sharper pictures that counts what it is asked, and that can be
// held at the start of a set until the test lets it go.
class WatchedSource : public SharpPictures {
public:
    explicit WatchedSource(std::shared_ptr<SharpPictures> real, bool held = false) : real_(std::move(real)), held_(held) {}

    bool present() override
    {
        ++presents;
        return real_->present();
    }
    std::shared_ptr<const SharpSet> make(double scale, qreal dpr, QSize previewOneX, const std::atomic<bool>& stop) override
    {
        ++makes;
        {
            std::unique_lock lock(mutex_);
            gate_.wait(lock, [this] { return !held_; });
        }
        auto set = real_->make(scale, dpr, previewOneX, stop);
        if (set)
            ++made;
        return set;
    }
    void letGo()
    {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        gate_.notify_all();
    }

    std::atomic<int> presents{0}, makes{0}, made{0};

private:
    std::shared_ptr<SharpPictures> real_;
    std::mutex mutex_;
    std::condition_variable gate_;
    bool held_;
};
