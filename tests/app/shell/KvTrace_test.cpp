#include "app/shell/KvTrace.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

// One application object for the whole program, whoever asks first.
void ensureApp()
{
    if (QApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "test_app_shell";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void saveScreenshot(QWidget* w, const char* name)
{
    const QString dir = QCoreApplication::applicationDirPath() + "/screenshots";
    QDir().mkpath(dir);
    w->grab().save(dir + "/" + name + ".png");
}

struct BoxSeen {
    QString text, informative;
    QStringList buttons;
};

// Calls `act` with the modal widget of type W once it is up; polls, since a
// loaded machine may take a while to show it. Gives up after 10 s by
// rejecting whatever is modal, so a test fails instead of hanging.
template <typename W>
void whenModal(std::function<void(W*)> act, int triesLeft = 1000)
{
    QTimer::singleShot(10, [act, triesLeft] {
        if (auto* w = qobject_cast<W*>(QApplication::activeModalWidget())) {
            act(w);
            return;
        }
        if (triesLeft > 0) {
            whenModal<W>(act, triesLeft - 1);
            return;
        }
        ADD_FAILURE() << "no modal " << W::staticMetaObject.className();
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            d->reject();
    });
}

// Answers the next message box with the button of that label.
void answerBox(const QString& label, BoxSeen* seen)
{
    whenModal<QMessageBox>([label, seen](QMessageBox* box) {
        seen->text = box->text();
        seen->informative = box->informativeText();
        for (QAbstractButton* b : box->buttons())
            seen->buttons << b->text();
        saveScreenshot(box, "KvTrace_reportError");
        for (QAbstractButton* b : box->buttons())
            if (b->text() == label || (label == "Cancel" && box->buttonRole(b) == QMessageBox::RejectRole)) {
                b->click();
                return;
            }
        box->reject();
    });
}

// Types the file name into the next save dialog and accepts it.
void answerSaveDialog(const QString& path, QString* proposed)
{
    whenModal<QFileDialog>([path, proposed](QFileDialog* dlg) {
        *proposed = dlg->selectedFiles().value(0);
        dlg->selectFile(path);
        // selectFile leaves the name field alone while it has the focus.
        if (QLineEdit* name = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            name->setText(path);
        QMetaObject::invokeMethod(dlg, "accept");
    });
}

} // namespace

TEST(KvTrace, TraceMsgFormat)
{
    const std::string line = KvTrace::traceMsg("KvImageData::proc", 42, "start");
    // "%09.3f" of the processor time, then the line, function and message.
    ASSERT_GE(line.size(), 9u);
    EXPECT_EQ(line[5], '.');
    EXPECT_EQ(line.substr(9), " - 42 - KvImageData::proc : start - ");
}

TEST(KvTrace, InstanceLifecycleAndPutFormats)
{
    KvTrace* t = KvTrace::Inst();
    EXPECT_EQ(KvTrace::Inst(), t);
    t->put("KQ-a", QVariant(12));
    t->put("KQ-b", QVariant("text"));
    t->put("KQ-c", static_cast<void*>(nullptr));
    QTemporaryDir dir;
    const QString file = dir.filePath("log.txt");
    t->saveToFile(file);
    char nullText[32];
    std::snprintf(nullText, sizeof nullText, "%p", static_cast<void*>(nullptr));
    EXPECT_EQ(readAll(file), QByteArray("KQ-a - 12\nKQ-b - text\nKQ-c - ") + QByteArray(nullText) + "\n");
    // The log is closed after a save: nothing more, and a second save is empty.
    t->put("KQ-d", QVariant(1));
    t->saveToFile(file);
    EXPECT_EQ(readAll(file), QByteArray());

    delete t;
    KvTrace* fresh = KvTrace::Inst();
    fresh->put("KQ-e", QVariant(2.5));
    fresh->saveToFile(file);
    EXPECT_EQ(readAll(file), QByteArray("KQ-e - 2.5\n"));
    delete fresh;
}

TEST(KvTrace, SaveToAnUnwritablePlaceKeepsTheLog)
{
    KvTrace t;
    t.put("KQ-a", QVariant(1));
    testing::internal::CaptureStderr();
    t.saveToFile("/nonexistent-dir/x/kvtrace.txt");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Could not open /nonexistent-dir/x/kvtrace.txt for writing: ", 0), 0u) << err;
    QTemporaryDir dir;
    t.saveToFile(dir.filePath("log.txt"));
    EXPECT_EQ(readAll(dir.filePath("log.txt")), QByteArray("KQ-a - 1\n"));
}

TEST(KvTrace, HeadlinesAndSearchUrl)
{
    EXPECT_EQ(KvTrace::headline(2003, "Cannot Load Image"), "Cannot Load Image - Error Code: 2003");
    EXPECT_EQ(KvTrace::headline(2005, ""), "Error Code: 2005");
    const QString url = KvTrace::knowledgeBaseUrl("Error Code: 2005");
    EXPECT_TRUE(url.startsWith("https://")) << url.toStdString();
    EXPECT_TRUE(url.endsWith("/support/kb/index.php?View=search&s=1&q=Error Code: 2005&sb=Go")) << url.toStdString();
}

TEST(KvTrace, ReportErrorBoxThenDumpTrace)
{
    ensureApp();
    KvTrace* t = KvTrace::Inst();
    t->put("KQ-1", QVariant("one"));
    t->put("KQ-2", QVariant(2));
    t->put("KQ-3", QVariant("three"));
    QTemporaryDir dir;
    const QString file = dir.filePath("dump.txt");
    BoxSeen seen;
    QString proposed;
    answerBox("Dump Trace", &seen);
    answerSaveDialog(file, &proposed);
    t->reportError(2003, "Cannot Load Image", "");

    EXPECT_EQ(seen.text, "Cannot Load Image - Error Code: 2003");
    EXPECT_TRUE(seen.informative.startsWith("<p>The plug-in has encounterred an error")) << seen.informative.toStdString();
    EXPECT_EQ(seen.buttons.size(), 3);
    EXPECT_TRUE(seen.buttons.contains("Dump Trace"));
    EXPECT_TRUE(seen.buttons.contains("Search Knowledge Base"));
    // Proposed under ~/Desktop; the dialog falls back when that folder is missing.
    EXPECT_TRUE(proposed.endsWith("/kvtrace.txt")) << proposed.toStdString();
    EXPECT_EQ(readAll(file), QByteArray("KQ-1 - one\nKQ-2 - 2\nKQ-3 - three\n"
                                        "Error - Cannot Load Image - Error Code: 2003\n"));
    delete t;
}

TEST(KvTrace, ReportErrorCancelAndQuietForm)
{
    ensureApp();
    KvTrace t;
    BoxSeen seen;
    answerBox("Cancel", &seen);
    t.reportError(2006, "Unsupported image type", "3");
    EXPECT_EQ(seen.text, "Unsupported image type - Error Code: 2006");
    EXPECT_TRUE(seen.informative.startsWith("3<p>"));

    KvTrace::setQuiet(true);
    testing::internal::CaptureStderr();
    t.reportError(2005, "", "");  // no box: a modal box here would never return
    t.reportError(2004, "Proc Engine Error", "bad plane");
    const std::string err = testing::internal::GetCapturedStderr();
    KvTrace::setQuiet(false);
    EXPECT_EQ(err, "Error Code: 2005\nProc Engine Error - Error Code: 2004\nbad plane\n");

    QTemporaryDir dir;
    t.saveToFile(dir.filePath("log.txt"));
    EXPECT_EQ(readAll(dir.filePath("log.txt")),
              QByteArray("Error - Unsupported image type - Error Code: 2006\nError - Error Code: 2005\n"
                         "Error - Proc Engine Error - Error Code: 2004\n"));
}
