#include "overlay/shape_cache.h"

#include <gtest/gtest.h>

namespace nivlet {
namespace {

Shape imageShape(std::uint32_t pixel) {
    return Shape{std::make_shared<Bitmap>(Bitmap{1, 1, {pixel}}), {0, 0}, {1, 1}};
}

TEST(ShapeCache, SameKeySameObjectAndThe34thImageEmptiesIt) {
    ShapeCache cache;
    EXPECT_FALSE(cache.find("a"));
    std::vector<Shape> stored;
    for (std::uint32_t i = 0; i < 33; ++i) {
        stored.push_back(imageShape(i));
        cache.store("k" + std::to_string(i), stored.back());
    }
    EXPECT_EQ(cache.size(), 33u);
    for (std::uint32_t i = 0; i < 33; ++i) {
        const auto got = cache.find("k" + std::to_string(i));
        ASSERT_TRUE(got) << i;
        EXPECT_EQ(got->image, stored[i].image) << i;  // the very object
    }
    // The 34th distinct image: the cache starts again with it alone.
    cache.store("k33", imageShape(33));
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_FALSE(cache.find("k0"));
    EXPECT_TRUE(cache.find("k33"));
    // The built-in arrow is cached like any other answer.
    cache.store("left", Shape::arrow());
    EXPECT_TRUE(cache.find("left")->isArrow());
}

}  // namespace
}  // namespace nivlet
