// The preview phase of the benchmark program: each message of the store previewed as the
// window previews it, with what that costs: time, attachment names shown, files left in the
// work folder and memory. Meant for small stores whose few messages are large or odd, such as
// the one --write-many-attachments writes.
#pragma once

namespace ov {
class COrbitexPstParser;
}

// Prints per message
//   preview: node 0x<nid> | <ms> ms | <n> attachment names | <n> work files
// and the peak memory after all of them. True when it ran.
bool RunPreviewPhase(ov::COrbitexPstParser& parser);
