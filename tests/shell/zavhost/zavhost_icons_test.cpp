// The icons built into Zavhost: the application icon in every size, and each
// lamp under its own number, in 16 colours on a transparent background, with
// the colour its state promises at its centre.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <set>

#include "platform/ui/icons.h"
#include "server/resources/resource.h"

namespace {

std::vector<QImage> Images(UINT id) {
    std::vector<QImage> images;
    platform::IconSource source;
    if (!platform::FindIconSource(id, source)) return images;
    for (const platform::IconImage& png : source.images) {
        QImage image;
        image.loadFromData(png.data, static_cast<int>(png.size), "PNG");
        images.push_back(image);
    }
    return images;
}

TEST(ZavhostIcons, ApplicationIconHasEverySizeWithAlpha) {
    const std::vector<QImage> images = Images(IDI_MAIN);
    ASSERT_EQ(images.size(), 5u);
    const int sizes[] = {16, 32, 48, 64, 128};
    for (std::size_t i = 0; i < images.size(); ++i) {
        EXPECT_EQ(images[i].size(), QSize(sizes[i], sizes[i]));
        EXPECT_TRUE(images[i].hasAlphaChannel());
        // Transparent corners (a rounded tile), opaque middle.
        EXPECT_EQ(qAlpha(images[i].pixel(0, 0)), 0);
        EXPECT_EQ(qAlpha(images[i].pixel(sizes[i] / 2, sizes[i] / 2)), 255);
    }
}

TEST(ZavhostIcons, LampsAreSixteenColourImagesWithTheirStateAtTheCentre) {
    // The classic 16-colour palette.
    const std::set<QRgb> palette = {0xff000000, 0xff800000, 0xff008000, 0xff808000, 0xff000080, 0xff800080,
                                    0xff008080, 0xffc0c0c0, 0xff808080, 0xffff0000, 0xff00ff00, 0xffffff00,
                                    0xff0000ff, 0xffff00ff, 0xff00ffff, 0xffffffff};
    struct Lamp {
        UINT id;
        std::vector<int> sizes;
        QRgb centre;
    };
    const std::vector<Lamp> lamps = {
        {IDI_PORT_OPEN, {32, 16}, 0xffff0000},         // lit: bright red
        {IDI_PORT_CLOSED, {32, 16}, 0xff000000},       // unlit: black
        {IDI_SERIAL_TO_NET_IDLE, {32}, 0xff808080},    // mid grey
        {IDI_SERIAL_TO_NET_ACTIVE, {32}, 0xff00ff00},  // bright green
        {IDI_NET_TO_SERIAL_IDLE, {32}, 0xff808080},    // mid grey
        {IDI_NET_TO_SERIAL_ACTIVE, {32}, 0xff0000ff},  // bright blue
    };
    for (const Lamp& lamp : lamps) {
        SCOPED_TRACE("icon " + std::to_string(lamp.id));
        const std::vector<QImage> images = Images(lamp.id);
        ASSERT_EQ(images.size(), lamp.sizes.size());
        for (std::size_t i = 0; i < images.size(); ++i) {
            const QImage image = images[i].convertToFormat(QImage::Format_ARGB32);
            ASSERT_EQ(image.size(), QSize(lamp.sizes[i], lamp.sizes[i]));
            int transparent = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const QRgb p = image.pixel(x, y);
                    if (qAlpha(p) == 0) {
                        ++transparent;
                    } else {
                        ASSERT_TRUE(palette.count(p)) << "pixel " << x << "," << y << " is #" << std::hex << p;
                    }
                }
            }
            EXPECT_GT(transparent, 0) << "a lamp stands on a transparent background";
            EXPECT_EQ(image.pixel(image.width() / 2, image.height() / 2), lamp.centre);
        }
    }
    // The two idle traffic lamps are the same image.
    EXPECT_EQ(Images(IDI_SERIAL_TO_NET_IDLE)[0], Images(IDI_NET_TO_SERIAL_IDLE)[0]);
}

}  // namespace
