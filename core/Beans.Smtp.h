// TConfigSmtp: the SMTP settings the makers' service hands out ("/config/smtp"), copied into
// an emitter's settings and the accountant e-mail window. A plain record; the service
// operation that fills it decodes the Base64 fields first, so the values here are plain.
#pragma once

#include <QString>

#include <memory>

class TConfigSmtp {
public:
  QString FServidor;
  QString FUsuario;
  QString FSenha;
  QString FPorta;        // as text, as it is stored in the settings
  QString FAutenticacao; // security mode as text, such as "SSL" or "TLS"

  static std::unique_ptr<TConfigSmtp> New() { return std::make_unique<TConfigSmtp>(); }

  const QString &Servidor() const { return FServidor; }
  const QString &Usuario() const { return FUsuario; }
  const QString &Senha() const { return FSenha; }
  const QString &Porta() const { return FPorta; }
  const QString &Autenticacao() const { return FAutenticacao; }
  void setServidor(const QString &aValor) { FServidor = aValor; }
  void setUsuario(const QString &aValor) { FUsuario = aValor; }
  void setSenha(const QString &aValor) { FSenha = aValor; }
  void setPorta(const QString &aValor) { FPorta = aValor; }
  void setAutenticacao(const QString &aValor) { FAutenticacao = aValor; }
};
