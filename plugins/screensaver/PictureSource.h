#pragma once

#include "tasks/Background.h"

#include <string>
#include <vector>

namespace muralo::screensaver {

// LoadPictureList: when the file exists, FileList becomes the paths of its lines in order (a line's path is
// the text before its last "|", as the program writes it; the shown mark is not used). A missing file leaves
// FileList as it was and answers false; a file that cannot be read, or a damaged line, is logged and loses
// nothing else.
bool LoadPictureList(const std::string& path, std::vector<std::string>& FileList);

// Appends the picture files (by name: base/PictureFormats.h, any letter case) below folder to FileList, in scan
// order: hidden files, hidden folders and anything that is not a plain file are left out, subfolders only
// when asked. False when folder is no folder.
// A cancelled scan stops at its next entry.
bool ScanFolderPictures(const std::string& folder, bool subFolders, std::vector<std::string>& FileList,
                        const tasks::CancelToken* cancelled = nullptr);

// A picture of the format table by its extension, in any letter case.
bool IsShowPicture(const std::string& name);

} // namespace muralo::screensaver
