/*
 * Tests when a released piece snaps onto its own place, and how the snap starts the pulse and
 * picks its sound. Tests that completion is judged at the snap and that it is not sticky. Piece
 * i's place on the Board is (400 + 60i, 100 + 7i).
 */
#include <gtest/gtest.h>

#include "board.h"

namespace {

struct SnapCase {
    const char* name;
    // Offsets from piece 1's place, in client pixels.
    double dLeft, dTop;   // dropped position minus the piece's place
    bool snaps;
};

// The boundary lies between 9.5 and 10 px, and both axes must be inside it for a snap.
const SnapCase kSnapCases[] = {
    {"exactly on its place", 0, 0, true},
    {"9 px off on both axes", 9, 9, true},
    {"9 px off up and left", -9, -9, true},
    {"9.5 px off", 9.5, -9.5, true},
    {"10 px right", 10, 0, false},
    {"10 px left", -10, 0, false},
    {"10 px down", 0, 10, false},
    {"10 px up", 0, -10, false},
    {"9 px left, 10 px down", -9, 10, false},
    {"far away", 300, 200, false},
};

TEST(Placement, SnapsStrictlyWithinTenPixelsOnEachAxis)
{
    for (const SnapCase& c : kSnapCases) {
        SCOPED_TRACE(c.name);
        Board b;
        const double left = b.s.solutionLeft[1] + c.dLeft, top = b.s.solutionTop[1] + c.dTop;
        b.drop(1, left, top);
        EXPECT_EQ(b.s.draggedPiece, -1);
        if (c.snaps) {
            EXPECT_EQ(b.piece(1).left, b.s.solutionLeft[1]);
            EXPECT_EQ(b.piece(1).top, b.s.solutionTop[1]);
            EXPECT_EQ(b.s.pulsePiece, 1);
            EXPECT_TRUE(b.f.Timer2.enabled);
            EXPECT_EQ(b.s.pulseActive, 1);
            // The pulse takes 30 ticks. The snap sound plays only when it ends, not on the drop.
            EXPECT_EQ(b.runPulse(), 30);
            EXPECT_EQ(b.platform.sounds, std::vector<std::string>{b.s.snapSoundPath});
        } else {
            // Without a snap the piece keeps the exact dropped position.
            EXPECT_DOUBLE_EQ(b.piece(1).left, left);
            EXPECT_DOUBLE_EQ(b.piece(1).top, top);
            EXPECT_EQ(b.s.pulsePiece, -1);
            EXPECT_FALSE(b.f.Timer2.enabled);
            EXPECT_EQ(b.s.pulseActive, 0);
            EXPECT_TRUE(b.platform.sounds.empty());
        }
    }
}

TEST(Placement, PieceOnAnotherPiecesPlaceDoesNotSnap)
{
    Board b;
    // Snapping checks only the dragged piece's own place, not any free place.
    b.drop(0, b.s.solutionLeft[1], b.s.solutionTop[1]);
    EXPECT_EQ(b.piece(0).left, b.s.solutionLeft[1]);
    EXPECT_FALSE(b.f.Timer2.enabled);
    EXPECT_EQ(b.s.pulsePiece, -1);
}

TEST(Placement, PressAndReleaseOnAPlacedPieceSnapsAgain)
{
    Board b;
    b.putOnPlace(2);
    // A press and release with no move still reaches the snap test. Completion stays 0 because
    // pieces 0, 1 and 3 are still loose.
    b.click(2);
    EXPECT_EQ(b.s.pulsePiece, 2);
    EXPECT_TRUE(b.f.Timer2.enabled);
    EXPECT_EQ(b.s.puzzleSolved, 0);   // the other pieces are still loose
    b.runPulse();
    EXPECT_EQ(b.platform.sounds, std::vector<std::string>{b.s.snapSoundPath});
    EXPECT_EQ(b.piece(2).left, b.s.solutionLeft[2]);
    EXPECT_EQ(b.piece(2).top, b.s.solutionTop[2]);
}

TEST(Placement, LastSnapShowsPreviewAtOnceAndEndsWithApplauseOnly)
{
    Board b;
    b.f.Image2[1].visible = false;   // the player had hidden the preview
    b.f.mnuIcona.caption = "Scopri l'icona";
    for (int i : {0, 1, 3})
        b.putOnPlace(i);

    // The last loose piece is dropped 4 px left and 6 px low of its place, within the snap range.
    b.drop(2, b.s.solutionLeft[2] - 4, b.s.solutionTop[2] + 6);
    // Completion is seen before the first tick of the pulse.
    EXPECT_EQ(b.s.puzzleSolved, 1);
    EXPECT_TRUE(b.f.Image2[1].visible);
    EXPECT_EQ(b.f.mnuIcona.caption, "Nascondi l'icona");
    EXPECT_TRUE(b.f.Timer2.enabled);
    EXPECT_TRUE(b.platform.sounds.empty());

    b.runPulse();
    EXPECT_EQ(b.platform.sounds, std::vector<std::string>{b.s.applauseSoundPath});
    // The pulse end plays the applause instead of the snap sound, then clears the solved flag.
    EXPECT_EQ(b.s.puzzleSolved, 0);

    // Solved does not lock the puzzle: any later snap completes again.
    b.click(0);
    EXPECT_EQ(b.s.puzzleSolved, 1);
    b.runPulse();
    // A piece taken off and put back completes it once more; then one taken
    // off leaves the next snap with the snap sound.
    b.drop(3, 900, 300);
    b.drop(3, b.s.solutionLeft[3], b.s.solutionTop[3]);
    EXPECT_EQ(b.s.puzzleSolved, 1);
    b.runPulse();

    // With piece 1 off its place, snapping piece 0 no longer completes. That fourth pulse ends
    // with the snap sound.
    b.drop(1, 900, 300);
    b.click(0);
    EXPECT_EQ(b.s.puzzleSolved, 0);
    b.runPulse();
    EXPECT_EQ(b.platform.sounds, (std::vector<std::string>{b.s.applauseSoundPath, b.s.applauseSoundPath,
                                                           b.s.applauseSoundPath, b.s.snapSoundPath}));
}

TEST(Placement, CompletionComparesExactlyAndOnlyThePuzzlesPieces)
{
    Board b(3);
    // Slot 3 is not part of a 3-piece puzzle: its position never matters.
    b.piece(3).move(0, 0);
    b.putOnPlace(0);
    b.putOnPlace(2);
    // Off by half a pixel: completion compares positions exactly, not with the snap tolerance.
    b.piece(1).move(b.s.solutionLeft[1] + 0.5f, b.s.solutionTop[1]);
    checkCompletion(b.g);
    EXPECT_EQ(b.s.puzzleSolved, 0);
    EXPECT_FALSE(b.f.Image2[1].visible);

    b.putOnPlace(1);
    checkCompletion(b.g);
    EXPECT_EQ(b.s.puzzleSolved, 1);
    EXPECT_TRUE(b.f.Image2[1].visible);
    EXPECT_EQ(b.f.mnuIcona.caption, "Nascondi l'icona");
}

} // namespace
