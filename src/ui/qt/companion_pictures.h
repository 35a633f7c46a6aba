#pragma once
#include <filesystem>
#include <string>

#include "ui/qt/picture_store.h"

// The sharper pictures of a puzzle of the data folder, drawn from its
// companions (maker/sharp.h): read anew for every scale, so the companion's
// photo, most of its memory, is let go once a scale's pictures are drawn.
// A puzzle without companions has none; one whose companions are broken or
// made for other files has none either, and the problem is written to the
// program's error output (the game plays on with its 1x pictures).
class CompanionPictures : public SharpPictures {
public:
    CompanionPictures(std::filesystem::path data, std::string key);

    bool present() override;
    std::shared_ptr<const SharpSet> make(double scale, qreal dpr, QSize previewOneX,
                                         const std::atomic<bool>& stop) override;

private:
    std::filesystem::path data_;
    std::string key_;
};
