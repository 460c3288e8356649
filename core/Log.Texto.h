// TLogTexto: the file-backed iLog. Each line opens, appends and closes its file; before
// writing, the folder is purged of files older than the retention (10 days by default).
#pragma once

#include "core/Log.Interfaces.h"

class TLogTexto final : public iLog {
public:
  static iLogPtr New();

  iLogPtr Diretorio(const QString &aValue) override;
  iLogPtr NomeArquivo(const QString &aValue) override;
  iLogPtr DataHoraLinha(bool aValue) override;
  iLogPtr DiasManterLog(int aDiasManter) override;
  iLogPtr LimpaLog(const QString &aPasta) override;
  iLogPtr GravarArquivo(const QString &aConteudo) override;
  iLogPtr GravarLogSql(const QString &aConteudo) override;
  iLogPtr GravarLogParams(const TParametrosLog &aParametros) override;

private:
  TLogTexto() = default;
  QString PastaDoLog() const;
  void doEscreve(const QString &aTexto, bool aDataHora);

  QString FDiretorio;
  QString FNomeArquivo;
  bool FDataHoraLinha = false;
  int FDiasManterLog = 10;
};
