// The library's diagnostic formatter.
//
// Problem: LUMO shows nothing to the operator, yet a failed open or a
// dropped block needs to be explainable on a bench station.
// Solution: every diagnostic is formatted (at most 2,048 characters) while
// holding the process's mutex "printf_mutex<pid>"; the text goes to the
// error output only when VELKA_LUMO_DIAGNOSTICS is "1" (off by default).
// Tests can watch the texts through an observer.
#pragma once

#include <functional>
#include <string>

namespace lumo {

inline constexpr int kDiagnosticChars = 2048;

void Diagnostic(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same, written to the error output whatever VELKA_LUMO_DIAGNOSTICS says:
// for what keeps the library from delivering anything (the device held by
// another process), which the operator could not tell otherwise.
void Notice(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Called with every formatted text (nullptr: none). For tests.
void SetDiagnosticObserver(std::function<void(const std::string&)> observer);

}  // namespace lumo
