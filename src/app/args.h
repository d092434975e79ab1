#pragma once
#include <QStringList>

namespace quarlo::app {

// The process's command line as it was given (the program's file first), kept by the entry
// before Qt exists so that every part of start-up reads the same list.
const QStringList& arguments();
void set_arguments(const QStringList& args);
void set_arguments(int argc, char** argv);

}  // namespace quarlo::app
