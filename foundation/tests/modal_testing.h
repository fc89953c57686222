#pragma once
// Acts on the next modal window once it is up (the test's code runs while
// the window's own event loop turns).
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>

inline void OnModal(std::function<void(QWidget*)> act)
{
    QTimer::singleShot(10, [act] {
        if (QWidget* w = QApplication::activeModalWidget())
            act(w);
        else
            OnModal(act);
    });
}
