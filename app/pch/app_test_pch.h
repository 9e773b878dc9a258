// The application's test programs parse these besides the application's own set
// (app/CMakeLists.txt). QtTest's headers stay out: they read QT_GUI_LIB and its kind.
#pragma once

#include "app_pch.h"

#include <fstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QRegularExpression>
#include <QtGui/QGuiApplication>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>
