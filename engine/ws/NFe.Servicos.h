// The SEFAZ endpoint table: which URL serves each web service for a model, state or
// authorizer and environment. The table is INI text: a file named by the configuration when it
// exists, otherwise the copy built into the program (Qt resource ":/OVRANFESERVICOS").
// Sections are model + "_" + key + "_" + "P"/"H"; a section either lists "service_version=URL"
// keys or delegates with "Usar=<other section>"; names and keys are matched without regard to
// case.
#pragma once

#include <QMap>
#include <QString>

struct TEnderecoServico {
  QString URL;
  QString Versao;     // the version of the key that matched ("4.00"), empty for a plain key
  QString Namespace;  // from a WSDL redirection section, empty when none
  QString SoapAction; // from a SoapAction redirection section, empty when none
  QString Secao;      // the section that held the URL
};

class TServicosNFe {
public:
  // Reads the table from aArquivo when that file exists, else from the built-in resource
  // (named aNomeRecurso in messages).
  void Carregar(const QString &aArquivo, const QString &aNomeRecurso);
  void CarregarTexto(const QString &aTexto, const QString &aNome);
  QString Nome() const { return fNome; }
  bool IsVazia() const { return fSecoes.isEmpty(); }

  // Looks the service up following "Usar" redirections; raises EOvraNFeException with the
  // table's messages when a section is missing, has neither the service nor "Usar", or the
  // redirections loop.
  TEnderecoServico Localizar(const QString &aModelo, const QString &aChave, bool aProducao,
                             const QString &aServico, double aVersao) const;

  // The built-in table text.
  static QString TabelaInterna();

  // The contingency authorizer ("SVC-AN" or "SVC-RS") that serves aUF's documents of aModelo
  // while the state's own authorizer is down: section aModelo + "_CONTINGENCIA_SVC", key = state
  // initials. A table without that section answers from the built-in table; empty when neither
  // names the state or the value is not an SVC.
  QString ContingenciaSVC(const QString &aModelo, const QString &aUF) const;

private:
  struct TSecao {
    QString Nome;
    QMap<QString, QString> Valores; // upper-case key -> value
    QMap<QString, QString> Chaves;  // upper-case key -> key as written
  };
  QString Valor(const QString &aSecao, const QString &aChave) const;
  QMap<QString, TSecao> fSecoes; // by upper-case name
  QString fNome;
};
