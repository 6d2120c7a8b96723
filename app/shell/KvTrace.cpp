/*
 * Collects "label - value" lines in a memory buffer and reports fatal errors, either in a box or,
 * in quiet mode, on standard error. Lines go through put and append into the buffer; reportError
 * logs its headline there first, so a dump chosen from the box contains it. Saving closes the
 * buffer, which ends logging for that instance.
 */
#include "app/shell/KvTrace.h"

#include <QBuffer>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QUrl>
#include <cstdio>
#include <ctime>

KvTrace* KvTrace::m_inst = nullptr;
bool KvTrace::m_quiet = false;

namespace {
// The maker's site; searched over https.
const char* const kKnowledgeBaseSite = "https://www.velmorlabs.com";
}

KvTrace::KvTrace() : m_buffer_p(new QBuffer)
{
    m_buffer_p->open(QIODevice::ReadWrite);
}

KvTrace::~KvTrace()
{
    delete m_buffer_p;
    // The constructor is public, so the instance going away need not be the shared one; the shared
    // pointer is cleared only when it is, and the next Inst() then builds a new log.
    if (m_inst == this)
        m_inst = nullptr;
}

KvTrace* KvTrace::Inst()
{
    if (!m_inst)
        m_inst = new KvTrace;
    return m_inst;
}

std::string KvTrace::traceMsg(const char* function, int line, const char* message)
{
    char head[64];
    std::snprintf(head, sizeof head, "%09.3f - %d - ", clock() / 1000000.0, line);
    return std::string(head) + function + " : " + message + " - ";
}

void KvTrace::append(const QByteArray& label, const QByteArray& value)
{
    // A buffer closed by saveToFile drops the line silently.
    if (!m_buffer_p->isOpen())
        return;
    m_buffer_p->write(label + " - " + value + "\n");
}

void KvTrace::put(const char* label, void* value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%p", value);
    append(QByteArray(label), QByteArray(text));
}

void KvTrace::put(const char* label, const QVariant& value)
{
    // A variant that has no byte array form gives an empty value after the label.
    append(QByteArray(label), value.toByteArray());
}

void KvTrace::saveToFile(const QString& fileName)
{
    QFile file(fileName);
    // A failed open, as with the empty name of a cancelled file dialog, returns before the buffer
    // is touched, so the log stays open and keeps its lines.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "Could not open %s for writing: %s\n", fileName.toLocal8Bit().constData(),
                     file.errorString().toLocal8Bit().constData());
        return;
    }
    if (m_buffer_p->isOpen()) {
        // Appending leaves the position at the end; without the rewind readAll would return
        // nothing.
        m_buffer_p->seek(0);
        file.write(m_buffer_p->readAll());
        m_buffer_p->close();
    }
    file.close();
}

void KvTrace::setQuiet(bool quiet)
{
    m_quiet = quiet;
}

bool KvTrace::quiet()
{
    return m_quiet;
}

QString KvTrace::headline(int code, const QString& text)
{
    const QString codeText = QString("Error Code: %1").arg(code);
    return text.isEmpty() ? codeText : text + " - " + codeText;
}

QString KvTrace::knowledgeBaseUrl(const QString& headline)
{
    return QString(kKnowledgeBaseSite) + "/support/kb/index.php?"
           + QString("View=search&s=1&q=%1&sb=Go").arg(headline);
}

void KvTrace::reportError(int code, const QString& text, const QString& info)
{
    const QString head = headline(code, text);
    // Logged before the quiet test, so both modes leave the error in the log.
    put("Error", head);
    if (m_quiet) {
        std::fprintf(stderr, "%s\n", head.toLocal8Bit().constData());
        if (!info.isEmpty())
            std::fprintf(stderr, "%s\n", info.toLocal8Bit().constData());
        return;
    }

    QMessageBox box;
    box.setIconPixmap(QPixmap(":/resources/myApp_icon.png"));
    box.setText(head);
    box.setInformativeText(info + "<p>"
                           + QObject::tr("The plug-in has encounterred an error, and it will terminate. \n"
                                         "<p>Please contact our techincal support with the dumped trace file, or \n"
                                         "Search Velmor Knowledge Base for possible solution."));
    QPushButton* dump = box.addButton(QObject::tr("Dump Trace"), QMessageBox::ActionRole);
    QPushButton* search = box.addButton(QObject::tr("Search Knowledge Base"), QMessageBox::ActionRole);
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(dump);
    box.exec();

    if (box.clickedButton() == dump) {
        const QString proposed = QDir::homePath() + QDir::separator() + "Desktop" + QDir::separator() + "kvtrace.txt";
        saveToFile(QFileDialog::getSaveFileName(nullptr, "Save File", proposed));
    } else if (box.clickedButton() == search) {
        QDesktopServices::openUrl(QUrl(knowledgeBaseUrl(head)));
    }
}
