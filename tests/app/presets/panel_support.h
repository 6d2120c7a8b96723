#pragma once
// The preset panel's tests: a shown window over a chart with a presets
// root and a settings folder of the test's own, preset files on disk,
// modal boxes and dialogs answered in order by a timer, and access to the
// panel's private parts.
#include "app/window/windowsupport.h"

#include "app/presets/KVPresetItemWidget.h"
#include "app/presets/KvPresets.h"
#include "app/presets/PresetItem.h"
#include "app/presets/PresetStore.h"
#include "app/shell/KvRunMode.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QMessageBox>
#include <QSettings>
#include <QTemporaryDir>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>

class KvPresetsProbe {
public:
    explicit KvPresetsProbe(KvPresets* p) : m(p) {}
    KvPresets* m;
    void click(PresetItem* item) { m->doPresetClicked(item); }
    void favorite(PresetItem* item) { m->doFavorite(item); }
    void save() { m->doSavePreset(); }
    void remove() { m->doDeletePreset(); }
    void importFile() { m->doImportPreset(); }
    void exportFile() { m->doExportPreset(); }
    void addCollection() { m->doAddNewCollection(); }
    void renameCollection() { m->doRenameCollection(); }
    void removeCollection() { m->doRemoveCollection(); }
    void quickView() { m->doQuickView(); }
    QTimer* rowTimer() const { return m->m_rowTimer_p; }
};

// Answers each modal widget that comes up with the next handler, in order;
// a modal widget without a handler left is recorded and closed.
class ModalScript {
public:
    using Handler = std::function<void(QWidget*)>;
    ModalScript()
        : m_timer(new QTimer)
    {
        m_timer->setInterval(15);
        QObject::connect(m_timer, &QTimer::timeout, [this]() { poll(); });
        m_timer->start();
    }
    ~ModalScript() { delete m_timer; }
    void then(Handler h) { m_handlers.push_back(std::move(h)); }
    // A message box: its text is kept and the button of the given role
    // pressed (first button when none of that role).
    void box(QMessageBox::StandardButton which = QMessageBox::Ok)
    {
        then([this, which](QWidget* w) {
            QMessageBox* b = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(b, nullptr) << "expected a message box, got " << w->metaObject()->className();
            texts << b->text();
            QAbstractButton* button = b->button(which);
            if (!button && !b->buttons().isEmpty())
                button = b->buttons().first();
            if (button)
                button->click();
        });
    }
    // A text input dialog answered with text (or cancelled).
    void input(const QString& text, bool accept = true);
    bool done() const { return m_handlers.empty(); }
    QStringList texts;
    QStringList unexpected;

private:
    // A modal widget still up this long after its answer (a failed handler,
    // an answer the widget dropped) is closed by force, so a test fails
    // instead of waiting in the widget's event loop for ever; a loaded
    // machine under the sanitizers may take seconds to close one.
    static constexpr int kAnswerDeadlineMs = 60000;

    void poll()
    {
        QWidget* w = QApplication::activeModalWidget();
        // A dialog answered by a queued accept stays up until that runs: it is
        // not the next one the script waits for.
        if (m_handled && (w != m_handled || !m_handled->isVisible()))
            m_handled = nullptr;
        if (w && w == m_handled) {
            if (m_answeredAt.elapsed() > kAnswerDeadlineMs) {
                unexpected << QStringLiteral("still open after its answer: ") +
                                  QString::fromLatin1(w->metaObject()->className());
                m_handled = nullptr;
                forceClose(w);
            }
            return;
        }
        // The wait dialog of a rendering closes by itself.
        if (!w || !w->isVisible() || w->inherits("KvAnimatedWaitDialog"))
            return;
        if (w == m_last) {
            if (m_answeredAt.elapsed() > kAnswerDeadlineMs)
                forceClose(w);
            return;
        }
        m_last = w;
        m_answeredAt.restart();
        if (m_handlers.empty()) {
            unexpected << QString::fromLatin1(w->metaObject()->className());
            if (QMessageBox* b = qobject_cast<QMessageBox*>(w))
                unexpected << b->text();
            forceClose(w);
            return;
        }
        Handler h = std::move(m_handlers.front());
        m_handlers.pop_front();
        m_handled = w;
        h(w);
        m_last = nullptr;
    }
    // A message box without an escape button ignores close(): a dialog is
    // ended through done().
    static void forceClose(QWidget* w)
    {
        if (QDialog* d = qobject_cast<QDialog*>(w))
            d->done(QDialog::Rejected);
        else
            w->close();
    }
    QTimer* m_timer;
    std::deque<Handler> m_handlers;
    QWidget* m_last = nullptr;
    QPointer<QWidget> m_handled;
    QElapsedTimer m_answeredAt;
};

// A shown window whose panel works on a presets root of the test's own,
// with a user present so boxes come up (answered by a ModalScript).
struct PanelTest : ::testing::Test {
    PanelTest();
    ~PanelTest() override;
    // Makes the window (collections in `folders` are made first).
    void open(int w = 64, int h = 48);
    QString at(const QString& rel) const { return QDir(root).filePath(rel); }
    // Writes a preset of that name with slot fp[1][0] = value.
    QString writePreset(const QString& collection, const QString& name, double value, int rating = 1,
                        bool modifiable = true, const QString& description = QString());
    void select(const QString& collection);
    KvPresets* panel() const { return rig->win->presets(); }
    QStringList rowNames();
    KVPresetItemWidget* row(int i) { return panel()->presetWidgets().value(i, nullptr); }

    QTemporaryDir tmp;
    QString root;
    std::unique_ptr<Rig> rig;
};

// Fills the save dialog and presses OK (or Cancel).
ModalScript::Handler saveDialog(const QString& name, const QString& collection = QString(), bool ok = true,
                                const QString& author = QString(), const QString& description = QString());
// Answers a file dialog with path (empty: cancels it).
ModalScript::Handler fileDialog(const QString& path);
QByteArray readFile(const QString& path);
// The collection's records as the panel reads them, one file at a time
// (PresetStore::loadPresetFile), in the store's order; the caller's.
QList<PresetItem*> readCollection(const PresetStore& store, const QString& collection, MyMainWindow* w);
// The two ratings and the category as the file holds them.
struct FileFacts {
    int myRating = -1;
    int sharedRating = -1;
    QString category;
    QString name;
    double value = 0;
};
FileFacts factsOf(const QString& path, MyMainWindow* w);
