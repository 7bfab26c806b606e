// Item kinds of message classes and the planner's entry colours.
#pragma once
#include <cstdint>
#include <string>

#include "store/ports/ItemGrid.h"

namespace ov {

// The item kind of a message class (letter case is ignored); 0 for anything unknown.
int GetItemTypeFromMessageClass(const std::string& messageClass);
// The fill colours of planner entries: one sequence for the whole process, starting at 10
// and growing by 7000 per entry; a value past 0xFFFFFF starts again at 30.
class CAppointmentColours {
public:
    uint32_t Next();
    void Advance() { m_nCounter += 7000; }

private:
    uint32_t m_nCounter = 10;
};

// The process-wide sequence.
CAppointmentColours& AppointmentColours();
// The colour of the next planner entry.
inline uint32_t GetNextAppointmentColor() { return AppointmentColours().Next(); }

}  // namespace ov
