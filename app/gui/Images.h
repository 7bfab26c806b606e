// The program's pictures: the desktop theme's icons where one fits, else our own PNG files
// from the "res" folder beside the executable.
#pragma once
#include <string>

#include <wx/bitmap.h>
#include <wx/imaglist.h>
#include <wx/window.h>

namespace app {

// The folder that holds our images and status pages, with a closing '/'.
std::string ResourceFolder();
// A PNG of our own; an invalid bitmap when the file is missing.
wxBitmap LoadResBitmap(const std::string& name);
// A theme icon of the given size, else the PNG of our own, else a plain square.
wxBitmap ThemeOrOwnIcon(const char* themeName, const std::string& fallbackPng, int size = 16);

// Gives a window that paints itself the desktop's colours and font as its own, so that its
// paints do not look them up in the theme each time.
void FixPaintAttributes(wxWindow& window);

// The folder view's image list: the index of an image is the folder kind (1 calendar,
// 4 journal, 5 notes, 8 tasks, 9 the store file, 10 mail and others, 11 contacts).
wxImageList* CreateFolderImages();
// The check box state images: 1 an empty box, 2 a ticked box.
wxImageList* CreateCheckImages();
// The item grid's row images: 0 unread, 1 read, 2 high, 3 low importance, 4 flag,
// 5 attachment, 6 to 11 the item kinds with those codes.
wxImageList* CreateRowImages();

} // namespace app
