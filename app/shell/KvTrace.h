#pragma once
#include <QString>
#include <QVariant>
#include <string>

class QBuffer;

// The application's process-wide, in-memory trace log ("label - value"
// lines), its one-line diagnostic texts and the fatal-error dialog.
// GUI thread only.
class KvTrace {
public:
    KvTrace();
    virtual ~KvTrace();
    KvTrace(const KvTrace&) = delete;
    KvTrace& operator=(const KvTrace&) = delete;

    // The instance, created on first use; deleting it empties the log.
    static KvTrace* Inst();

    // One diagnostic line, formatted as the image libraries format theirs.
    static std::string traceMsg(const char* function, int line, const char* message);

    void put(const char* label, void* value);
    void put(const char* label, const QVariant& value);

    // Writes the whole log; afterwards the log is closed and takes no lines.
    void saveToFile(const QString& fileName);

    // Shows the fatal-error box (Dump Trace, Search Knowledge Base, Cancel)
    // and carries out the choice. In quiet mode only prints the headline and
    // the info on standard error: runs without a user never wait on a box.
    void reportError(int code, const QString& text, const QString& info);

    static void setQuiet(bool quiet);
    static bool quiet();

    // The headline of the box: "Error Code: <code>", after "<text> - " when
    // there is a text.
    static QString headline(int code, const QString& text);
    static QString knowledgeBaseUrl(const QString& headline);

private:
    void append(const QByteArray& label, const QByteArray& value);

    QBuffer* m_buffer_p;
    static KvTrace* m_inst;
    static bool m_quiet;
};
