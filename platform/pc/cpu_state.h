// The two facts every poll looks at, kept where the inline poll can read them: the interrupt
// flag (pc.cpp) and the IRQ the 8259 would deliver next (pic.cpp, -1 for none).
#pragma once

namespace cpu_state {
inline bool interrupts_enabled = true;
inline int pending_irq = -1;
}  // namespace cpu_state

// The CPU takes the pending IRQ (interrupts enabled, an IRQ pending): out of line, it is rare.
void DispatchPendingInterrupt();
