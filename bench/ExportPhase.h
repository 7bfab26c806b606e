#pragma once
#include <string>

#include "store/OrbitexPstParser.h"

// Exports every folder of the opened store into outputFolder: numbered ".eml" files under
// <folder path>/ (mbox false) or one <folder path>.mbox per folder. With advanced, the folders
// are those of the advanced scan's rebuilt tree, with the lost and deleted items that the scan
// found in them and the orphan folders of items whose folder is gone. Prints the exported,
// skipped, failed and walked items, the folders whose output could not be made, each folder's
// failed items by reason, the items whose embedded messages were cut, items per second and
// peak memory; false when the output folder could not be used or any item failed. With
// readpst, then runs readpst on the same store
// into a folder beside it and prints its time and peak memory for comparison.
bool RunExportPhase(ov::COrbitexPstParser& parser, const std::string& storePath, const std::string& outputFolder,
                    bool mbox, bool readpst, bool advanced = false);
