#pragma once

#include <QList>
#include <QString>

class QQuickItem;

namespace nivlet::test {

// A listening TCP socket on 127.0.0.1 and an <img> that points at it: text from outside
// (a remote's name, a release's notes) that would make a rich-text view fetch it.
class MarkupBait {
  public:
    MarkupBait();
    ~MarkupBait();
    MarkupBait(const MarkupBait&) = delete;
    MarkupBait& operator=(const MarkupBait&) = delete;

    bool ready() const { return fd_ >= 0; }
    // <img src="http://127.0.0.1:PORT/x.png">
    const QString& text() const { return text_; }
    std::string utf8() const { return text_.toStdString(); }
    // Runs Qt's events for about |seconds|, waking on the socket: true once something
    // connected to it. Bounded: at most |seconds| / 10 ms rounds.
    bool fetched(double seconds = 1.0);

  private:
    int fd_ = -1;
    QString text_;
};

// The Text items (Label too) below |root| whose text holds |part|.
QList<QQuickItem*> textsHolding(QQuickItem* root, const QString& part);

// Whether |item| lays out its text as letters: its natural width is (close to) the advance
// of all its characters in its font. Markup taken as rich text lays out far narrower.
bool drawnAsLetters(QQuickItem* item);

}  // namespace nivlet::test
