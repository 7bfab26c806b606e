// The export of a whole store: every folder of the folder tree into one output folder, as
// numbered ".eml" files in a folder per store folder, or as one MBOX file per store folder.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "store/export/ExportTypes.h"
#include "store/ports/FolderTree.h"

namespace ov {

class COrbitexPstParser;

enum class EExportTarget { Eml, Mbox };

struct ST_FOLDER_EXPORT {
    HTREEITEM item = 0;
    std::string treePath;     // the folder names from the top of the store down, joined by '/'
    std::string output;       // its folder of ".eml" files (ending with '/'), or its MBOX file
    std::string error;        // why its output could not be made or completed; empty when it was
    int32_t walked = 0;       // items that the folder walk handed to the export
    int32_t exported = 0;     // messages written: ".eml" files, or entries of the MBOX file
    int32_t skipped = 0;      // items without sender, subject and delivery time
    int32_t failed = 0;       // items that could not be read, or whose message could not be made or written
    std::vector<ST_EXPORT_FAILURE> failures;   // the failed items by reason; their counts add up to failed
    std::vector<ST_EXPORT_CUT> cuts;           // exported items whose embedded messages were cut
};

struct ST_STORE_EXPORT {
    std::vector<ST_FOLDER_EXPORT> folders;   // in the tree's order, parents before children
    std::string error;                       // why the output folder itself, or the work folder, cannot be used
    int32_t walked = 0, exported = 0, skipped = 0, failed = 0;
    bool stopped = false;                    // the shell asked to stop; later folders were left out
};

// Exports every folder shown under root (the store's item) in tree, which the reader filled,
// into outputFolder (made when missing). The tree is the one of the reader's last scan: after
// an advanced scan, the rebuilt tree with "Orphan Folder(s)", and each folder's walk takes the
// lost and deleted items that the scan found in it after those of the node B-tree, as its
// listing shows them; items of folders that the standard tree leaves out (a folder without a
// name, a folder that has no node) are reached through the orphan folders. Each store folder gets one output of its own: the
// folder "<name>/" with its items' numbered ".eml" files (its subfolders' folders beside them),
// or the MBOX file "<name>.mbox" (its subfolders' files in the folder "<name>/"). Names are made
// safe as file names and cut to the file system's limit on a character boundary; names that
// would collide, equal after that or equal without regard to letter case, or with an entry
// already in the output folder, get " (2)", " (3)", ... in tree order. Files are created new
// and private, never through a link, never over an existing file; an ".eml" file appears only
// once it is complete, an MBOX file only once its folder's items are all in it (an export
// that is killed leaves no file cut short under an output's name). A folder whose output
// cannot be made is walked all the same, its items counted as failed, and error says why; an
// MBOX file that cannot be completed is not left behind, and its entries count as failed.
// Counts: walked = exported + skipped + failed, and exported equals the messages in the
// output; each folder's failures are counted by reason.
ST_STORE_EXPORT ExportStore(COrbitexPstParser& reader, const IFolderTree& tree, HTREEITEM root,
                            EExportTarget target, const std::string& outputFolder);

}  // namespace ov
