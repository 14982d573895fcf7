#pragma once

#include <QString>
#include <string>

namespace kvn {

// The one place where UTF-8 byte strings of the core meet Qt's strings.
QString QStr(const std::string& utf8);
std::string StdStr(const QString& text);

// The translation of a German text, as a QString.
QString TQ(const std::string& german);

// A file-type list in the classic form "Name (*.a;*.b)|*.a;*.b|Alle Dateien|*.*" as Qt's
// "Name (*.a *.b);;Alle Dateien (*)"; FileFilterT translates it first.
QString FileFilter(const QString& list);
QString FileFilterT(const char* list);

}  // namespace kvn
