// A real SMTP server (python3-aiosmtpd, tests/core/mail/servidor_smtp.py) started by a test
// on a free loopback port, in plain, STARTTLS or implicit-TLS mode, with a certificate for
// 127.0.0.1 made at start with openssl; the messages it accepts are read back, parsed by
// Python's own MIME reader. Any test may include this header (it needs velarix_core for
// TConfigEnvioSmtp and VELARIX_SOURCE_DIR, which velarix_add_test defines).
//
//   TServidorSmtpTeste servidor;
//   ASSERT_TRUE(servidor.doIniciar(TServidorSmtpTeste::TModo::StartTls)) << servidor.Erro();
//   TMailSmtp::doEnviar(servidor.Config(), mensagem);
//   const auto recebidas = servidor.doMensagens();
//
// The interpreter is $VELARIX_PYTHON3, else /usr/bin/python3 (the system one, where the
// Debian package puts aiosmtpd), else python3 of the PATH.
#pragma once

#include "core/Mail.Smtp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

class TServidorSmtpTeste {
public:
  enum class TModo { Simples, StartTls, TlsImplicito };

  struct TParteRecebida {
    QString Tipo; // "text/plain", "multipart/mixed" ...
    bool Multipart = false;
    QString Charset, Disposicao, Nome, ContentId, Codificacao;
    QByteArray Dados; // decoded content of a leaf part
  };

  struct TMensagemRecebida {
    QByteArray Bruta;                                // bytes as received
    QString De;                                      // envelope sender
    QStringList Destinatarios;                       // envelope recipients (Bcc included)
    QString Login;                                   // AUTH user, empty without AUTH
    bool Tls = false;                                // the session was encrypted
    QList<QPair<QString, QString>> Cabecalhos;       // decoded values
    QList<QPair<QString, QString>> CabecalhosBrutos; // values as written (folded)
    QList<TParteRecebida> Partes;                    // every part, in MIME order

    QString Cabecalho(const QString &aNome) const {
      for (const auto &c : Cabecalhos)
        if (c.first.compare(aNome, Qt::CaseInsensitive) == 0) return c.second;
      return {};
    }
    QString CabecalhoBruto(const QString &aNome) const {
      for (const auto &c : CabecalhosBrutos)
        if (c.first.compare(aNome, Qt::CaseInsensitive) == 0) return c.second;
      return {};
    }
    bool IsCabecalho(const QString &aNome) const {
      for (const auto &c : Cabecalhos)
        if (c.first.compare(aNome, Qt::CaseInsensitive) == 0) return true;
      return false;
    }
    // Leaf parts by type ("text/html") or by file name.
    const TParteRecebida *Parte(const QString &aTipo) const {
      for (const auto &p : Partes)
        if (!p.Multipart && p.Tipo == aTipo && p.Disposicao != QLatin1String("attachment"))
          return &p;
      return nullptr;
    }
    const TParteRecebida *Arquivo(const QString &aNome) const {
      for (const auto &p : Partes)
        if (!p.Multipart && p.Nome == aNome) return &p;
      return nullptr;
    }
  };

  TServidorSmtpTeste() = default;
  TServidorSmtpTeste(const TServidorSmtpTeste &) = delete;
  TServidorSmtpTeste &operator=(const TServidorSmtpTeste &) = delete;

  ~TServidorSmtpTeste() { doParar(); }

  // aUsuario empty = AUTH not required (any credentials pass).
  bool doIniciar(TModo aModo, const QString &aUsuario = QStringLiteral("usuario.teste"),
                 const QString &aSenha = QStringLiteral("s3nh@ de teste ç")) {
    fModo = aModo;
    fUsuario = aUsuario;
    fSenha = aSenha;
    if (!fTemp.isValid()) return doFalha(QStringLiteral("pasta temporária"));
    fPastaMensagens = fTemp.filePath(QStringLiteral("recebidas"));
    QDir().mkpath(fPastaMensagens);
    QStringList args{QStringLiteral(VELARIX_SOURCE_DIR "/tests/core/mail/servidor_smtp.py"),
                     QStringLiteral("--pasta"), fPastaMensagens, QStringLiteral("--modo"),
                     aModo == TModo::Simples    ? QStringLiteral("simples")
                     : aModo == TModo::StartTls ? QStringLiteral("starttls")
                                                : QStringLiteral("ssl")};
    if (aModo != TModo::Simples) {
      if (!doGeraCertificado()) return false;
      args << QStringLiteral("--cert") << fArquivoCA << QStringLiteral("--chave")
           << fTemp.filePath(QStringLiteral("chave.pem"));
    }
    if (!aUsuario.isEmpty())
      args << QStringLiteral("--usuario") << aUsuario << QStringLiteral("--senha") << aSenha;
    fProcesso.setProcessChannelMode(QProcess::SeparateChannels);
    fProcesso.start(Python(), args);
    if (!fProcesso.waitForStarted(10000)) return doFalha(fProcesso.errorString());
    while (!fProcesso.canReadLine()) {
      if (!fProcesso.waitForReadyRead(15000))
        return doFalha(QStringLiteral("sem resposta: ") +
                       QString::fromUtf8(fProcesso.readAllStandardError()));
    }
    const QString linha = QString::fromUtf8(fProcesso.readLine()).trimmed();
    if (!linha.startsWith(QStringLiteral("pronto ")))
      return doFalha(linha + QString::fromUtf8(fProcesso.readAllStandardError()));
    fPorta = linha.mid(7).toInt();
    return fPorta > 0;
  }

  void doParar() {
    if (fProcesso.state() == QProcess::NotRunning) return;
    fProcesso.terminate();
    if (!fProcesso.waitForFinished(10000)) {
      fProcesso.kill();
      fProcesso.waitForFinished(5000);
    }
  }

  int Porta() const { return fPorta; }
  const QString &Erro() const { return fErro; }
  // PEM of the server's certificate, to be trusted through TConfigEnvioSmtp::CAExtra.
  const QString &ArquivoCA() const { return fArquivoCA; }
  const QString &Usuario() const { return fUsuario; }
  const QString &Senha() const { return fSenha; }
  QString PastaMensagens() const { return fPastaMensagens; }

  // Settings that reach this server: 127.0.0.1, its port, its user and password, the TLS
  // mode it runs and its certificate as the extra trusted CA.
  TConfigEnvioSmtp Config() const {
    TConfigEnvioSmtp c;
    c.Servidor = QStringLiteral("127.0.0.1");
    c.Porta = fPorta;
    c.Usuario = fUsuario;
    c.Senha = fSenha;
    c.SSL = fModo == TModo::TlsImplicito;
    c.TLS = fModo == TModo::StartTls;
    c.TimeoutMs = 20000;
    c.CAExtra = fArquivoCA;
    return c;
  }

  // Every message accepted so far, in arrival order. A message is complete once the server
  // has acknowledged it, so after a send returns its message is here.
  QList<TMensagemRecebida> doMensagens() const {
    QList<TMensagemRecebida> lista;
    QDir pasta(fPastaMensagens);
    for (const QString &nome :
         pasta.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
      QFile json(pasta.filePath(nome));
      if (!json.open(QIODevice::ReadOnly)) continue;
      const QJsonObject o = QJsonDocument::fromJson(json.readAll()).object();
      TMensagemRecebida m;
      QFile eml(pasta.filePath(QFileInfo(nome).completeBaseName() + QStringLiteral(".eml")));
      if (eml.open(QIODevice::ReadOnly)) m.Bruta = eml.readAll();
      m.De = o.value(QStringLiteral("de")).toString();
      for (const auto &v : o.value(QStringLiteral("para")).toArray())
        m.Destinatarios << v.toString();
      m.Login = o.value(QStringLiteral("login")).toString();
      m.Tls = o.value(QStringLiteral("tls")).toBool();
      for (const auto &v : o.value(QStringLiteral("cabecalhos")).toArray())
        m.Cabecalhos << qMakePair(v.toArray().at(0).toString(), v.toArray().at(1).toString());
      for (const auto &v : o.value(QStringLiteral("cabecalhos_brutos")).toArray())
        m.CabecalhosBrutos << qMakePair(v.toArray().at(0).toString(), v.toArray().at(1).toString());
      for (const auto &v : o.value(QStringLiteral("partes")).toArray()) {
        const QJsonObject p = v.toObject();
        TParteRecebida parte;
        parte.Tipo = p.value(QStringLiteral("tipo")).toString();
        parte.Multipart = p.value(QStringLiteral("multipart")).toBool();
        parte.Charset = p.value(QStringLiteral("charset")).toString();
        parte.Disposicao = p.value(QStringLiteral("disposicao")).toString();
        parte.Nome = p.value(QStringLiteral("nome")).toString();
        parte.ContentId = p.value(QStringLiteral("cid")).toString();
        parte.Codificacao = p.value(QStringLiteral("codificacao")).toString();
        parte.Dados =
            QByteArray::fromBase64(p.value(QStringLiteral("dados")).toString().toLatin1());
        m.Partes << parte;
      }
      lista << m;
    }
    return lista;
  }

private:
  static QString Python() {
    const QString env = qEnvironmentVariable("VELARIX_PYTHON3");
    if (!env.isEmpty()) return env;
    if (QFileInfo::exists(QStringLiteral("/usr/bin/python3")))
      return QStringLiteral("/usr/bin/python3");
    return QStringLiteral("python3");
  }

  bool doGeraCertificado() {
    fArquivoCA = fTemp.filePath(QStringLiteral("servidor.pem"));
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                   QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                   QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost"),
                   QStringLiteral("-keyout"), fTemp.filePath(QStringLiteral("chave.pem")),
                   QStringLiteral("-out"), fArquivoCA});
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
      return doFalha(QStringLiteral("openssl: ") + QString::fromUtf8(openssl.readAll()));
    return true;
  }

  bool doFalha(const QString &aErro) {
    fErro = aErro;
    return false;
  }

  QTemporaryDir fTemp;
  QProcess fProcesso;
  TModo fModo = TModo::Simples;
  QString fUsuario, fSenha, fArquivoCA, fPastaMensagens, fErro;
  int fPorta = 0;
};
