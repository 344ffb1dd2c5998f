/*
 * Shows in two ways whether a Qt Quick view took outside text as markup. MarkupBait listens on a
 * loopback port named in an image tag and reports a connection to it, while textsHolding() finds
 * the items showing a text and drawnAsLetters() judges them by their width.
 */
#include "support/qt/markup_bait.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QQuickItem>

namespace nivlet::test {

MarkupBait::MarkupBait() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    // The port stays 0, so the kernel picks a free one; getsockname then writes it back into
    // address for the URL.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd_ >= 0)
            ::close(fd_);
        // Makes ready() false; text_ stays empty.
        fd_ = -1;
        return;
    }
    text_ = QStringLiteral("<img src=\"http://127.0.0.1:%1/x.png\">").arg(ntohs(address.sin_port));
}

MarkupBait::~MarkupBait() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool MarkupBait::fetched(double seconds) {
    // 1.0 s gives 100 rounds of up to 10 ms; under 0.01 s there is no round and the result is
    // false.
    const int rounds = static_cast<int>(seconds * 100);
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents();
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 10) > 0) {
            // Takes the connection off the queue, so a later call reports only a further one. It
            // is closed unanswered: connecting is proof enough.
            const int peer = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer >= 0)
                ::close(peer);
            return true;
        }
    }
    return false;
}

QList<QQuickItem*> textsHolding(QQuickItem* root, const QString& part) {
    QList<QQuickItem*> found;
    QList<QQuickItem*> stack{root};
    // Items form a tree, so each is seen once; the count bounds the walk.
    for (int seen = 0; !stack.isEmpty() && seen < 100000; ++seen) {
        QQuickItem* item = stack.takeLast();
        if (item->inherits("QQuickText") && item->property("text").toString().contains(part))
            found.append(item);
        stack.append(item->childItems());
    }
    return found;
}

bool drawnAsLetters(QQuickItem* item) {
    const QString text = item->property("text").toString();
    const QFontMetricsF metrics(item->property("font").value<QFont>());
    // Letters with an advance of 300 must be at least 270 wide; the tenth leaves room for layout
    // differences.
    return item->implicitWidth() >= 0.9 * metrics.horizontalAdvance(text);
}

}  // namespace nivlet::test
