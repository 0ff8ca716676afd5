// The changes a kept picture finds since its mark: the boxes noted since, in order, until a
// list is dropped plainly or more were noted than are kept.
#include "foundation/KeptGLPictures.h"

#include <gtest/gtest.h>

namespace {

// Notes a unit box that starts at the given x: Note(2) covers x from 2 to 3.
void Note(float at)
{
    const float min[3] = {at, 0.0f, 0.0f}, max[3] = {at + 1.0f, 1.0f, 1.0f};
    NoteKeptGLPictureDamage(min, max);
}

} // namespace

TEST(KeptGLPictureDamage, APictureFindsTheBoxesNotedSinceItsMarkUntilAPlainDropOrTooMany)
{
    std::vector<KeptGLPictureDamage> boxes;
    const KeptGLPictureDamageMark mark = GetKeptGLPictureDamageMark();
    ASSERT_TRUE(KeptGLPictureDamageSince(mark, boxes));
    EXPECT_TRUE(boxes.empty());
    Note(1.0f);
    Note(2.0f);
    ASSERT_TRUE(KeptGLPictureDamageSince(mark, boxes));
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].Min[0], 1.0f);
    // The second box came from Note(2), so its far side is 2 + 1 = 3 and the order of noting is
    // kept.
    EXPECT_EQ(boxes[1].Max[0], 3.0f);
    const KeptGLPictureDamageMark later = GetKeptGLPictureDamageMark();
    // The vector still holds two boxes here, so finding it empty shows that the call replaces its
    // contents.
    ASSERT_TRUE(KeptGLPictureDamageSince(later, boxes));
    EXPECT_TRUE(boxes.empty()) << "nothing since the later mark";

    CountPlainListDrop();
    EXPECT_FALSE(KeptGLPictureDamageSince(mark, boxes)) << "a list dropped without its box";
    const KeptGLPictureDamageMark afterDrop = GetKeptGLPictureDamageMark();
    int kept = 0;
    // The limit is found by noting until the mark is refused; 100000 just bounds the loop. At the
    // break, kept is the number of notes that could still be found together, so the check below
    // asks for at least 17.
    for (; kept < 100000; ++kept) {
        Note(float(kept));
        if (!KeptGLPictureDamageSince(afterDrop, boxes)) break;
        ASSERT_EQ(boxes.size(), size_t(kept + 1));
        EXPECT_EQ(boxes.back().Min[0], float(kept));
    }
    EXPECT_GT(kept, 16) << "a picture held a few frames finds its notes";
    EXPECT_LT(kept, 100000) << "old notes are not kept for ever";
}
