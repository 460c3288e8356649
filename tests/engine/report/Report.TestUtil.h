// Shared by the report tests: a Qt application for fonts and painting, and the text of a
// PDF as poppler's pdftotext extracts it (what a reader's search would find).
#pragma once

#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>

// Qt 6.4 compares a QString with a long UTF-8 literal wrongly once accented letters appear;
// such expectations are built as QStrings first.
inline QString U(const char *aTexto) {
  return QString::fromUtf8(aTexto);
}

// Readable QStrings in assertion messages.
inline void PrintTo(const QString &aTexto, std::ostream *aSaida) {
  QString t = aTexto;
  t.replace("\r", "\\r").replace("\n", "\\n");
  *aSaida << '"' << t.toStdString() << '"';
}

inline void doGaranteAplicacao() {
  static int argc = 1;
  static char nome[] = "test";
  static char *argv[] = {nome, nullptr};
  if (!QCoreApplication::instance()) new QGuiApplication(argc, argv);
}

inline QString doExecuta(const QString &aPrograma, const QStringList &aArgs) {
  QProcess p;
  p.start(aPrograma, aArgs);
  if (!p.waitForFinished(60000) || p.exitCode() != 0) {
    ADD_FAILURE() << aPrograma.toStdString()
                  << " falhou: " << p.readAllStandardError().toStdString();
    return {};
  }
  return QString::fromUtf8(p.readAllStandardOutput());
}

inline QString TextoPdf(const QString &aArquivo, bool aLayout = false) {
  QStringList args;
  if (aLayout) args << "-layout";
  return doExecuta("pdftotext", args << aArquivo << "-");
}

inline QStringList PaginasPdf(const QString &aArquivo) {
  // pdftotext separates pages with form feeds; the last one closes the final page.
  auto paginas = TextoPdf(aArquivo).split('\f');
  if (!paginas.isEmpty() && paginas.last().trimmed().isEmpty()) paginas.removeLast();
  return paginas;
}
