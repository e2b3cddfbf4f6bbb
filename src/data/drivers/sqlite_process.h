#pragma once
// Process-wide SQLite settings, applied once at process start before any other SQLite call.

namespace zant {

//! Turns SQLite's memory statistics off: with them on, every allocation of every connection
//! takes one process-wide mutex, which concurrent readers would queue on. Returns false
//! (and changes nothing) when SQLite was already initialised in this process.
bool ApplySqliteProcessSettings();

}  // namespace zant
