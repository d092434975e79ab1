#pragma once
// Windows the tests make for themselves: a top-level window painted in one colour in WM_PAINT
// only, that notes the clicks and characters it receives, with an edit field for typed and
// pasted text.
#include "os/win32/win32_layer.h"

#include <string>
#include <vector>

namespace quarlo::win32::test {

class TestWindow {
public:
    // A visible top-level window at (x, y) of w by h pixels (frame included), filled with `rgb`.
    TestWindow(const std::u16string& title, const std::u16string& class_name, int x, int y, int w, int h,
               std::uint32_t rgb, bool with_edit = false);
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    Hwnd hwnd() const { return hwnd_; }
    Hwnd edit() const { return edit_; }
    // Screen point of a client point.
    Point to_screen(Point client) const;
    // The edit field's text.
    std::u16string edit_text() const;
    void focus_edit();
    void minimize();

    std::vector<Point> clicks;  // client points of left button presses
    int paints = 0;

private:
    Hwnd hwnd_ = 0;
    Hwnd edit_ = 0;
};

}  // namespace quarlo::win32::test
