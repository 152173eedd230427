#include "GuiTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace kv::platform::test {

namespace {
class QtApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override { app_ = std::make_unique<QApplication>(argc_, argv_); }
    void TearDown() override { app_.reset(); }

private:
    int argc_ = 1;  // QApplication keeps references to argc and argv
    char name_[16] = "gui_tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

[[maybe_unused]] const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);
}  // namespace

QImage WhiteImage(int width, int height, QImage::Format format)
{
    QImage image(width, height, format);
    image.fill(Qt::white);
    return image;
}

TColor PixelAt(const QImage& image, int x, int y) { return PixelToColor(image.pixel(x, y)); }

}  // namespace kv::platform::test
