// The mail sender against a real SMTP server (aiosmtpd) in its three modes: what arrives is
// read back by Python's MIME reader and compared with what was sent.
#include "ServidorSmtpTeste.h"

#include "core/Helper.Excecao.h"
#include "core/Mail.Smtp.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The result has 10254 bytes: 40 rounds of the 256 byte values, then a 14-byte tail. NUL, bare CR,
// bare LF and bytes above 0x7F all occur, so an attachment built from it arrives equal only if its
// transfer encoding keeps every byte.
QByteArray BytesDeTeste() {
  QByteArray b;
  for (int volta = 0; volta < 40; ++volta)
    for (int i = 0; i < 256; ++i)
      b.append(char(i));
  b += "\r\n.\r\n..fim\n.\r\n"; // a lone dot line must not end the DATA phase
  return b;
}

const QString ASSUNTO = QStringLiteral(
    "Nota Eletrônica 000000123/001 - Açougue & Padaria São João Ltda — teste de assunto longo "
    "com acentuação, cedilha e um emoji 📄 no meio");
const QString TEXTO =
    QStringLiteral("Prezados,\r\n\r\nSegue a NF-e nº 123.\r\n.\r\nAtenciosamente");
const QString HTML = QStringLiteral("<h1>Mensagem de Teste enviada pelo Sistema</h1><p>Olá, "
                                    "<img src=\"cid:logo@velarix\"></p>");

// The order of the attachments matters to the test: index 0 is the inline logo, whose content id
// is the one the img tag in HTML names, and indexes 1 and 2 are ordinary attachments. The second
// To address comes in angle brackets and ResponderPara joins two addresses with a semicolon, so
// both forms have to be normalised on the way out.
TMensagemEmail MensagemCompleta() {
  TMensagemEmail m;
  m.De = QStringLiteral("emissor@empresa.com.br");
  m.NomeDe = QStringLiteral("Açougue São João");
  m.Para = {QStringLiteral("cliente@exemplo.com.br"), QStringLiteral("<outro@exemplo.com.br>")};
  m.Cc = {QStringLiteral("copia@exemplo.com.br")};
  m.Cco = {QStringLiteral("oculto@exemplo.com.br")};
  m.ResponderPara = QStringLiteral("responder@empresa.com.br; segundo@empresa.com.br");
  m.Assunto = ASSUNTO;
  m.CorpoTexto = TEXTO;
  m.CorpoHtml = HTML;
  m.Anexos << TAnexoEmail{QStringLiteral("logo.png"),
                          QByteArray("\x89PNG\r\n\x1a\n", 8) + BytesDeTeste().left(300), QString(),
                          QStringLiteral("logo@velarix")}
           << TAnexoEmail{QStringLiteral("35260112345678000195550010000001231000001234-nfe.xml"),
                          QByteArray(
                              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc>ç</nfeProc>"),
                          QString(), QString()}
           << TAnexoEmail{QStringLiteral("Carta_Correção_Seq_1.pdf"), BytesDeTeste(), QString(),
                          QString()};
  return m;
}

class TesteMailModos : public ::testing::TestWithParam<TServidorSmtpTeste::TModo> {};

TEST_P(TesteMailModos, MensagemCompletaChegaComoFoiEnviada) {
  TServidorSmtpTeste servidor;
  ASSERT_TRUE(servidor.doIniciar(GetParam())) << servidor.Erro().toStdString();

  QStringList etapas;
  const TMensagemEmail enviada = MensagemCompleta();
  TMailSmtp::doEnviar(servidor.Config(), enviada, [&](const QString &e) { etapas << e; });

  // The whole list is compared, so wording, order and number of the progress steps are fixed and
  // equal in the three modes. Success is announced last, after the logout.
  EXPECT_EQ(etapas, (QStringList{
                        "Iniciando processo de envio ...", "Configurando o cabeçalho do e-mail ...",
                        "Logando no servidor de e-mail ...", "Iniciando os envios ...",
                        "Processando lista de destinatários ...", "Enviando dados ...",
                        "Fazendo Logout no servidor de e-mail ...", "Enviado com sucesso!"}));

  const auto recebidas = servidor.doMensagens();
  ASSERT_EQ(recebidas.size(), 1);
  const auto &m = recebidas[0];
  EXPECT_EQ(m.Tls, GetParam() != TServidorSmtpTeste::TModo::Simples);
  EXPECT_EQ(m.Login, servidor.Usuario());
  EXPECT_EQ(m.De, QStringLiteral("emissor@empresa.com.br"));
  // These are the envelope addresses, not headers: To, then Cc, then Cco, with the brackets of the
  // second address removed. The blind copy must be here, since the checks below require it to be
  // absent from the message itself.
  EXPECT_EQ(m.Destinatarios, (QStringList{"cliente@exemplo.com.br", "outro@exemplo.com.br",
                                          "copia@exemplo.com.br", "oculto@exemplo.com.br"}));

  // Headers: decoded they are what was given; as written they are 7-bit and folded.
  EXPECT_EQ(m.Cabecalho("Subject"), ASSUNTO);
  EXPECT_EQ(m.Cabecalho("From"), QStringLiteral("Açougue São João <emissor@empresa.com.br>"));
  EXPECT_EQ(m.Cabecalho("To"), QStringLiteral("cliente@exemplo.com.br, outro@exemplo.com.br"));
  EXPECT_EQ(m.Cabecalho("Cc"), QStringLiteral("copia@exemplo.com.br"));
  EXPECT_EQ(m.Cabecalho("Reply-To"),
            QStringLiteral("responder@empresa.com.br, segundo@empresa.com.br"));
  EXPECT_FALSE(m.IsCabecalho("Bcc"));
  EXPECT_FALSE(m.Bruta.contains("oculto@")) << "the blind copy must not show in the message";
  EXPECT_TRUE(m.IsCabecalho("Date"));
  EXPECT_TRUE(m.Cabecalho("Message-ID").endsWith(QStringLiteral("@empresa.com.br>")));
  EXPECT_TRUE(m.CabecalhoBruto("Subject").startsWith(QStringLiteral("=?UTF-8?B?")));
  // Everything before the first empty line is the header block. Splitting it at LF leaves the CR
  // at the end of each line but the last, so the limit of 78 below counts that CR and leaves 77
  // characters of text.
  const QByteArray cabecalhoBruto = m.Bruta.left(m.Bruta.indexOf("\r\n\r\n"));
  for (const QByteArray &linha : cabecalhoBruto.split('\n')) {
    EXPECT_LE(linha.size(), 78) << linha.constData();
    // Where char is signed, a byte such as 0xC3 would be -61 and pass a plain comparison with
    // 0x80; the cast makes it 195, which fails as intended.
    for (char c : linha)
      EXPECT_LT(static_cast<unsigned char>(c), 0x80) << "8-bit byte in a header";
  }

  // Structure: mixed [related [alternative [text, html], inline image], xml, pdf].
  QStringList tipos;
  for (const auto &p : m.Partes)
    tipos << p.Tipo;
  // Containers come before their children, so this flat list also fixes the order inside them.
  // HTML must follow the plain text because mail readers show the last alternative they support.
  EXPECT_EQ(tipos, (QStringList{"multipart/mixed", "multipart/related", "multipart/alternative",
                                "text/plain", "text/html", "image/png", "application/xml",
                                "application/pdf"}));
  const auto *texto = m.Parte("text/plain");
  ASSERT_NE(texto, nullptr);
  EXPECT_EQ(texto->Charset, QStringLiteral("utf-8"));
  EXPECT_EQ(QString::fromUtf8(texto->Dados), TEXTO);
  const auto *html = m.Parte("text/html");
  ASSERT_NE(html, nullptr);
  EXPECT_EQ(QString::fromUtf8(html->Dados), HTML);

  const auto *logo = m.Arquivo("logo.png");
  ASSERT_NE(logo, nullptr);
  EXPECT_EQ(logo->ContentId, QStringLiteral("<logo@velarix>"));
  EXPECT_EQ(logo->Disposicao, QStringLiteral("inline"));
  EXPECT_EQ(logo->Dados, enviada.Anexos[0].Dados);
  // These are the attachments without a content id. Looking the PDF up by its accented name also
  // checks that the file name survives its encoding, and its data is the full 10254-byte block.
  for (int i = 1; i < 3; ++i) {
    const auto *arquivo = m.Arquivo(enviada.Anexos[i].Nome);
    ASSERT_NE(arquivo, nullptr) << enviada.Anexos[i].Nome.toStdString();
    EXPECT_EQ(arquivo->Disposicao, QStringLiteral("attachment"));
    EXPECT_EQ(arquivo->Dados, enviada.Anexos[i].Dados) << "attachment not byte-equal";
  }
}

INSTANTIATE_TEST_SUITE_P(Modos, TesteMailModos,
                         ::testing::Values(TServidorSmtpTeste::TModo::Simples,
                                           TServidorSmtpTeste::TModo::StartTls,
                                           TServidorSmtpTeste::TModo::TlsImplicito),
                         [](const auto &info) {
                           // The returned text ends the test name, as in
                           // Modos/TesteMailModos.MensagemCompletaChegaComoFoiEnviada/StartTls.
                           // GoogleTest needs these endings to be unique, so a fourth mode must
                           // get its own case: it would otherwise fall into the default and clash
                           // with TlsImplicito.
                           switch (info.param) {
                           case TServidorSmtpTeste::TModo::Simples:
                             return std::string("Simples");
                           case TServidorSmtpTeste::TModo::StartTls:
                             return std::string("StartTls");
                           default:
                             return std::string("TlsImplicito");
                           }
                         });

TEST(TesteMail, SoTextoSemAuthEAnexoComDisposicaoInline) {
  TServidorSmtpTeste servidor;
  ASSERT_TRUE(servidor.doIniciar(TServidorSmtpTeste::TModo::Simples, QString()))
      << servidor.Erro().toStdString();
  TConfigEnvioSmtp config = servidor.Config();
  TMensagemEmail m;
  m.De = QStringLiteral("a@b.com.br");
  m.Para = {QStringLiteral("c@d.com.br")};
  m.Assunto = QStringLiteral("Simples");
  // The bare LF has to arrive as CRLF, the line ending SMTP requires, which the byte comparison of
  // the first message shows.
  m.CorpoTexto = QStringLiteral("linha 1\nlinha 2");
  TMailSmtp::doEnviar(config, m);

  // Sender, recipient and subject stay from the first send. With the text emptied, the second
  // message has no text/plain part and so no multipart/alternative around the HTML.
  m.CorpoTexto.clear();
  m.CorpoHtml = QStringLiteral("Olá,<br>corpo");
  // The last field asks for inline disposition without a content id. Such a file stays directly
  // under multipart/mixed and brings no multipart/related, unlike the logo of the complete
  // message.
  m.Anexos << TAnexoEmail{QStringLiteral("Nfe_01_2026.zip"), QByteArray("PK\x03\x04zip", 7),
                          QString(), QString(), true};
  TMailSmtp::doEnviar(config, m);

  const auto recebidas = servidor.doMensagens();
  ASSERT_EQ(recebidas.size(), 2);
  EXPECT_TRUE(recebidas[0].Login.isEmpty());
  EXPECT_EQ(recebidas[0].Cabecalho("Subject"), QStringLiteral("Simples"));
  // A pure ASCII subject goes out as typed: the raw and decoded forms are equal, with no encoded
  // word around it.
  EXPECT_EQ(recebidas[0].CabecalhoBruto("Subject"), QStringLiteral("Simples"));
  ASSERT_EQ(recebidas[0].Partes.size(), 1);
  EXPECT_EQ(recebidas[0].Partes[0].Tipo, QStringLiteral("text/plain"));
  EXPECT_EQ(recebidas[0].Partes[0].Dados, QByteArray("linha 1\r\nlinha 2"));

  QStringList tipos;
  for (const auto &p : recebidas[1].Partes)
    tipos << p.Tipo;
  EXPECT_EQ(tipos, (QStringList{"multipart/mixed", "text/html", "application/zip"}));
  const auto *zip = recebidas[1].Arquivo("Nfe_01_2026.zip");
  ASSERT_NE(zip, nullptr);
  EXPECT_EQ(zip->Disposicao, QStringLiteral("inline"));
  EXPECT_EQ(zip->Dados, QByteArray("PK\x03\x04zip", 7));
}

TEST(TesteMail, SenhaErradaFalhaSemEntregar) {
  TServidorSmtpTeste servidor;
  ASSERT_TRUE(servidor.doIniciar(TServidorSmtpTeste::TModo::StartTls))
      << servidor.Erro().toStdString();
  TConfigEnvioSmtp config = servidor.Config();
  // Host, port and certificate authority still come from the running server, so the password is
  // the only thing left to refuse.
  config.Senha = QStringLiteral("senha-errada-secreta");
  try {
    TMailSmtp::doEnviar(config, MensagemCompleta());
    FAIL() << "sent with a wrong password";
  } catch (const EVelarix &e) {
    EXPECT_TRUE(e.Mensagem().contains(QStringLiteral("autenticação"))) << e.what();
    EXPECT_FALSE(e.Mensagem().contains(QStringLiteral("senha-errada-secreta")));
  }
  EXPECT_TRUE(servidor.doMensagens().isEmpty());
}

// TLS is verified: a server whose certificate nobody trusts is refused, and asking for
// STARTTLS never falls back to plain text.
TEST(TesteMail, ConexaoSeguraNuncaCedeAVerificacao) {
  struct TCaso {
    const char *Nome;
    TServidorSmtpTeste::TModo Modo;
    bool ComCA, SSL, TLS;
    const char *Trecho;
  };
  // In the first two rows the server offers TLS but the client lacks the authority that vouches
  // for its certificate. The third keeps the authority and meets a server without TLS, so only the
  // missing STARTTLS can be the cause, which is why its expected text differs.
  const TCaso casos[] = {
      {"starttls sem CA", TServidorSmtpTeste::TModo::StartTls, false, false, true,
       "conexão segura"},
      {"ssl sem CA", TServidorSmtpTeste::TModo::TlsImplicito, false, true, false, "conexão segura"},
      {"starttls em servidor sem TLS", TServidorSmtpTeste::TModo::Simples, true, false, true,
       "STARTTLS"},
  };
  for (const auto &caso : casos) {
    SCOPED_TRACE(caso.Nome);
    TServidorSmtpTeste servidor;
    ASSERT_TRUE(servidor.doIniciar(caso.Modo)) << servidor.Erro().toStdString();
    TConfigEnvioSmtp config = servidor.Config();
    if (!caso.ComCA) config.CAExtra.clear();
    // The row decides both flags, replacing what Config() chose for the server's mode; otherwise
    // the third row would not ask for STARTTLS at all.
    config.SSL = caso.SSL;
    config.TLS = caso.TLS;
    try {
      TMailSmtp::doEnviar(config, MensagemCompleta());
      // ADD_FAILURE records the problem and goes on, so the remaining rows still run; FAIL would
      // leave the function here.
      ADD_FAILURE() << "sent";
    } catch (const EVelarix &e) {
      EXPECT_TRUE(e.Mensagem().contains(QString::fromUtf8(caso.Trecho))) << e.what();
    }
    EXPECT_TRUE(servidor.doMensagens().isEmpty());
  }
}

TEST(TesteMail, ServidorMudoEsgotaOTempo) {
  QTcpServer mudo; // accepts connections in the kernel and never greets
  ASSERT_TRUE(mudo.listen(QHostAddress::LocalHost, 0));
  TConfigEnvioSmtp config;
  config.Servidor = QStringLiteral("127.0.0.1");
  config.Porta = mudo.serverPort();
  // Short enough to keep the run quick. The send has to give up by itself, since nothing else here
  // would end the wait for a greeting.
  config.TimeoutMs = 1500;
  TMensagemEmail m;
  m.De = QStringLiteral("a@b.com.br");
  m.Para = {QStringLiteral("c@d.com.br")};
  try {
    TMailSmtp::doEnviar(config, m);
    FAIL() << "a silent server did not time out";
  } catch (const EVelarix &e) {
    EXPECT_TRUE(e.Mensagem().startsWith(QStringLiteral("Tempo esgotado"))) << e.what();
  }
}

// Bad input is refused before any connection (the port here is closed: reaching it would
// give another message).
TEST(TesteMail, EntradaInvalidaRecusadaAntesDeConectar) {
  struct TCaso {
    const char *Nome;
    QString Servidor, De;
    QStringList Para;
    QString ResponderPara;
    QString Esperado;
  };
  const QString ok = QStringLiteral("c@d.com.br");
  // Each row breaks one rule and keeps the others, so the exact message shows which check fired.
  // Two blanks count as no server, and the line break in the injected recipient would start a Bcc
  // header of its own if it reached the message.
  const TCaso casos[] = {
      {"sem servidor", "  ", "a@b.com.br", {ok}, {}, "Informe o endereço do servidor SMTP !"},
      {"servidor com barra",
       "h/x",
       "a@b.com.br",
       {ok},
       {},
       "Endereço do servidor SMTP inválido: h/x"},
      {"sem destinatario", "127.0.0.1", "a@b.com.br", {}, {}, "Informe o e-mail do destinatário!"},
      {"remetente vazio", "127.0.0.1", "", {ok}, {}, "E-mail do remetente inválido: \"\""},
      {"cabecalho injetado",
       "127.0.0.1",
       "a@b.com.br",
       {"c@d.com.br\r\nBcc: x@y.com"},
       {},
       "E-mail de destinatário inválido: \"c@d.com.br\r\nBcc: x@y.com\""},
      {"resposta invalida",
       "127.0.0.1",
       "a@b.com.br",
       {ok},
       "x y@z.com",
       "E-mail de resposta inválido: \"x y@z.com\""},
  };
  for (const auto &caso : casos) {
    SCOPED_TRACE(caso.Nome);
    TConfigEnvioSmtp config;
    config.Servidor = caso.Servidor;
    config.Porta = 1;
    TMensagemEmail m;
    m.De = caso.De;
    m.Para = caso.Para;
    m.ResponderPara = caso.ResponderPara;
    QStringList etapas;
    try {
      TMailSmtp::doEnviar(config, m, [&](const QString &e) { etapas << e; });
      ADD_FAILURE() << "accepted";
    } catch (const EVelarix &e) {
      EXPECT_EQ(e.Mensagem(), caso.Esperado);
    }
    // The same single step is expected in each row: the input is checked after the start is
    // announced and before the header step.
    EXPECT_EQ(etapas, QStringList{"Iniciando processo de envio ..."});
  }
}

TEST(TesteMail, SeparaEnderecosDigitados) {
  // Semicolons and commas both separate, blanks around an address are trimmed, and empty pieces,
  // such as the one between the two commas, are dropped. Where a name precedes the brackets, only
  // the address inside them is kept.
  EXPECT_EQ(TMailSmtp::doSeparaEnderecos(
                QStringLiteral(" a@b.com ; <c@d.com>,, Fulano de Tal <e@f.com>;")),
            (QStringList{"a@b.com", "c@d.com", "e@f.com"}));
  EXPECT_TRUE(TMailSmtp::doSeparaEnderecos(QStringLiteral(" ; ")).isEmpty());
}

// The sender rule of the program's mails: the relay's own sender address whenever the
// server is the relay, the SMTP user for any other server.
TEST(TesteMail, RemetentePeloServidor) {
  QTemporaryDir pasta;
  const QString anterior = QDir::currentPath();
  // doEnderecoRemetente takes no file path and finds String_Conexao.ini through the working
  // folder, so the test moves into an empty one. That folder belongs to the whole process, hence
  // the old path saved first.
  QDir::setCurrent(pasta.path());
  struct TCaso {
    const char *Nome;
    QByteArray Ini;
    QString Servidor, Esperado;
  };
  // In order: the host comparison ignores case and outer blanks; a different host gets the SMTP
  // user; SMTP_RELAY_HOST outranks SMTP_HOST when both are present, so smtp.gmail.com is not the
  // relay there; and a relay without SMTP_REMETENTE falls back to the user.
  const TCaso casos[] = {
      {"relay pelo SMTP_HOST", "SMTP_HOST=smtp.relay.com\r\nSMTP_REMETENTE=nfe@velarix.com.br\r\n",
       "SMTP.relay.com ", "nfe@velarix.com.br"},
      {"outro servidor", "SMTP_HOST=smtp.relay.com\r\nSMTP_REMETENTE=nfe@velarix.com.br\r\n",
       "smtp.gmail.com", "conta@empresa.com.br"},
      {"relay proprio",
       "SMTP_HOST=smtp.gmail.com\r\nSMTP_RELAY_HOST=smtp.relay.com\r\n"
       "SMTP_REMETENTE=nfe@velarix.com.br\r\n",
       "smtp.gmail.com", "conta@empresa.com.br"},
      {"relay sem remetente", "SMTP_HOST=smtp.relay.com\r\n", "smtp.relay.com",
       "conta@empresa.com.br"},
  };
  for (const auto &caso : casos) {
    SCOPED_TRACE(caso.Nome);
    QFile ini(QDir::current().filePath("String_Conexao.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write("[PARAMETROS]\r\n" + caso.Ini);
    ini.close();
    EXPECT_EQ(
        TMailSmtp::doEnderecoRemetente(caso.Servidor, QStringLiteral(" conta@empresa.com.br")),
        caso.Esperado);
  }
  // Done before pasta goes out of scope and deletes its folder, so the process is not left in a
  // folder that no longer exists.
  QDir::setCurrent(anterior);
}

} // namespace

int main(int argc, char **argv) {
  // Qt classes that work with an event loop expect an application object, so it is created before
  // the tests run and lives until they end. It keeps a reference to argc, which therefore has to
  // outlive it.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
