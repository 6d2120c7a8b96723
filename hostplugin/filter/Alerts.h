#pragma once

// The cancel alert: result -128 and, with a text, the "Cannot Proceed" alert.
// Without a user interface the alert is the line "Cannot Proceed: <text>" on
// standard error, a trace line and the text in the record's errorString.
void userCanceled(const char* text);

// A warning the run goes on after: the line "Warning: <text>" on standard
// error and a trace line; the result is left alone.
void warnUser(const char* text);

// Copies at most 254 bytes of text as a Pascal string into errorString and
// sets the result to -30904.
void setError(const char* text);

// Pascal string of at most 254 bytes into the record's errorString, if any.
void putErrorString(const char* text);
