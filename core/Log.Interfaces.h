// iLog: a small configurable text log under the program folder's "Log" folder.
// Calls chain: TLogTexto::New()->Diretorio("SQL")->NomeArquivo(n)->GravarLogSql(sql).
#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <memory>

// One parameter or field as it is logged: its name, its declared type and its value.
// A null QVariant of a given type is a null value of that type.
struct TParametroLog {
  QString Nome;
  QMetaType::Type Tipo = QMetaType::UnknownType;
  QVariant Valor;
  bool IsBlob = false;
};
using TParametrosLog = QList<TParametroLog>;

class iLog;
using iLogPtr = std::shared_ptr<iLog>;

class iLog : public std::enable_shared_from_this<iLog> {
public:
  virtual ~iLog() = default;
  virtual iLogPtr Diretorio(const QString &aValue) = 0;
  virtual iLogPtr NomeArquivo(const QString &aValue) = 0;
  virtual iLogPtr DataHoraLinha(bool aValue) = 0;
  virtual iLogPtr DiasManterLog(int aDiasManter) = 0;
  virtual iLogPtr LimpaLog(const QString &aPasta) = 0;
  virtual iLogPtr GravarArquivo(const QString &aConteudo) = 0;
  virtual iLogPtr GravarLogSql(const QString &aConteudo) = 0;
  virtual iLogPtr GravarLogParams(const TParametrosLog &aParametros) = 0;
};
