#pragma once
// The program's start and end around its main window: the unit
// initialisations, the Qt application with the dispatcher's Qt backend, the
// wave backend, the window, the event loop, and the finalisations.
//
// Errors: an exception escaping an event handler is reported through one
// function (a message box; tests replace it) and the program goes on. One
// raised while the main window is created is reported and the program ends
// with status 1. SIGINT and SIGTERM close the main window as the user would;
// a second one ends the program at once, closed or not.
//
// Main thread only.
#include <exception>
#include <functional>
#include <string>

class TForm;

// Registers stream types, converters and component classes, and starts the
// units that need the main thread; FinalizeUnits undoes it in reverse order.
void InitializeUnits();
void FinalizeUnits();

// The text shown for an exception (its message, or a generic text).
std::string ExceptionText(std::exception_ptr e);
// Shows an exception's text (through the reporter in place).
void ReportException(std::exception_ptr e);
// Replaces the reporter (null restores the message box).
void SetExceptionReporter(std::function<void(const std::string&)> reporter);

// Runs the program with the main window that `createMainForm` builds (owned
// by the program from then on) and answers the exit status. The wave
// backend comes from ChooseWaveBackend with KESTROVIA_AUDIO. Uses the
// application object in place, else makes one from argc and argv.
int RunProgram(int argc, char** argv, const std::function<TForm*()>& createMainForm);
