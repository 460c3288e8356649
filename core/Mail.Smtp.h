// TMailSmtp: the program's mail sender. SMTP over libcurl with implicit TLS ("SSL", usually
// port 465) or STARTTLS ("TLS", usually 587), certificate and host-name verification always
// on, AUTH when a user is given, and a MIME message built here: text and/or HTML body,
// attachments, inline parts referenced by Content-ID, UTF-8 subjects and names (RFC 2047)
// and UTF-8 file names (RFC 2231). Registers, the document e-mail, the accountant package
// and the crash report all send through it.
//
// A send is blocking and bounded by TConfigEnvioSmtp::TimeoutMs. Every failure raises
// EVelarix with a Portuguese text; the password never appears in a text or a log.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

struct TAnexoEmail {
  QString Nome;      // file name shown to the recipient
  QByteArray Dados;  // content, sent byte for byte (Base64)
  QString TipoMime;  // empty = guessed from the name's suffix
  QString ContentId; // non-empty = inline part of the HTML body ("cid:" + ContentId)
  // An attachment (no Content-ID) marked with the inline disposition, for mail clients that
  // show the files in the body.
  bool DisposicaoInline = false;
};

struct TMensagemEmail {
  QString De, NomeDe;
  QStringList Para, Cc, Cco;
  QString ResponderPara; // one or more addresses separated by "," or ";"
  QString Assunto, CorpoTexto, CorpoHtml;
  QList<TAnexoEmail> Anexos;
};

struct TConfigEnvioSmtp {
  QString Servidor;
  int Porta = 587;
  QString Usuario, Senha;
  bool SSL = false; // implicit TLS from the first byte
  bool TLS = false; // STARTTLS required after the greeting
  int TimeoutMs = 60000;
  QString CAExtra; // extra trusted CA file (PEM): test servers, private relays
};

// The steps of a send, in the order they are reported.
enum class TEtapaSmtp {
  Inicio,        // before anything
  Cabecalho,     // the message is being built
  Login,         // connected; greeting/authentication
  InicioEnvio,   // MAIL FROM
  Destinatarios, // RCPT TO
  Dados,         // DATA and the message
  Logout,        // QUIT
  Concluido      // accepted by the server
};

class TMailSmtp {
public:
  // Sends aMensagem. aProgresso receives the status texts the windows show
  // (TextoEtapa of each step, in order).
  static void doEnviar(const TConfigEnvioSmtp &aConfig, const TMensagemEmail &aMensagem,
                       std::function<void(const QString &aEtapa)> aProgresso = {});
  // The same send reporting the step itself, for windows with texts of their own.
  static void doEnviarEtapas(const TConfigEnvioSmtp &aConfig, const TMensagemEmail &aMensagem,
                             const std::function<void(TEtapaSmtp)> &aEtapa);

  // The reachability check run before a send: a real connection attempt to the configured
  // host and port (the port of the SSL/TLS choice when none is set), with a short time-out.
  // A relay on the office network is reachable even when the Internet is not.
  static bool IsServidorAcessivel(const TConfigEnvioSmtp &aConfig,
                                  int aTimeoutMs = kTimeoutVerificacaoMs);
  // The same, raising "Informe o endereço do servidor SMTP !" without a host and
  // TextoServidorInacessivel when the attempt fails.
  static void doVerificaServidor(const TConfigEnvioSmtp &aConfig,
                                 int aTimeoutMs = kTimeoutVerificacaoMs);
  // "Sem conexão com o servidor SMTP <host> na porta <port> !"
  static QString TextoServidorInacessivel(const QString &aServidor, int aPorta);
  // The port a send uses: aConfig.Porta, or 465 (SSL) / 587 when it is not set.
  static int PortaEfetiva(const TConfigEnvioSmtp &aConfig);
  static constexpr int kTimeoutVerificacaoMs = 5000;

  // "Iniciando processo de envio ...", "Configurando o cabeçalho do e-mail ...", ...,
  // "Enviado com sucesso!".
  static QString TextoEtapa(TEtapaSmtp aEtapa);

  // The message as sent (CRLF lines, Bcc left out). aData: the Date header.
  static QByteArray doMontaMensagem(const TMensagemEmail &aMensagem,
                                    const QDateTime &aData = QDateTime::currentDateTime());
  // A header value made safe: plain ASCII stays as it is; anything else becomes UTF-8
  // encoded-words ("=?UTF-8?B?...?="), folded so that no line passes 76 characters.
  // aDeslocamento: length of "Name: " before the value on the first line.
  static QByteArray doCodificaCabecalho(const QString &aTexto, int aDeslocamento = 0);
  // "Name <address>" with the name encoded when needed; the bare address without a name.
  static QByteArray doCodificaEndereco(const QString &aNome, const QString &aEndereco);
  // Splits a list typed by the user ("a@x; b@y, c@z") into addresses.
  static QStringList doSeparaEnderecos(const QString &aLista);
  // True for a single plain address (local@domain, no blanks, brackets or line breaks).
  static bool IsEnderecoValido(const QString &aEndereco);

  // Sender address of the program's mails: the relay sender address (PARAMETROS/
  // SMTP_REMETENTE) when aServidor is the makers' relay (PARAMETROS/SMTP_RELAY_HOST, else
  // SMTP_HOST), otherwise the SMTP user.
  static QString doEnderecoRemetente(const QString &aServidor, const QString &aUsuario);
  // Display name of the sender of the test e-mail: PARAMETROS/SMTP_NOME_REMETENTE,
  // default "Velarix NF-e".
  static QString doNomeRemetentePadrao();
  // The test e-mail of the emitter register and `velarix email testar`: subject "Teste
  // configuração de E-mail NF-e", HTML body "<h1>Mensagem de Teste enviada pelo Sistema</h1>".
  static TMensagemEmail doMensagemTeste(const QString &aDe, const QString &aNomeDe,
                                        const QString &aPara);
};
