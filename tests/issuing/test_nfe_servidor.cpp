// Several operators on one database server (PostgreSQL and a Firebird server): two operators
// pressing "Autorizar" on one invoice, two operators saving the same invoice, a save waiting
// on a row another session holds, cancelling while another operator prints, and the server
// going away and coming back under an open program.
#include "tests/issuing/ApoioNfe.h"

#include "db/Conexao.Espera.h"
#include "db/DataModule.Dados.h"
#include "db/Tabela.Memoria.h"
#include "issuing/Controle.Nfe.h"
#include "issuing/Service.Nfe.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QSysInfo>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSqlQuery>
#include <QThread>
#include <gtest/gtest.h>

namespace {
// One parameter of the suite. Tipo alone does not tell which server has to run: SetUp and the
// restart test look at ServidorFirebird to choose the Firebird server.
struct TCasoServidor {
  const char *Nome;
  TTipoBanco Tipo;
  bool ServidorFirebird;
};
// gtest finds this by argument-dependent lookup, so it must stay in the namespace of
// TCasoServidor. Without it a failure would show the parameter as raw bytes.
void PrintTo(const TCasoServidor &c, std::ostream *os) {
  *os << c.Nome;
}

class NfeServidor : public ::testing::TestWithParam<TCasoServidor> {
protected:
  // GTEST_SKIP returns from here before fAmb is created, and gtest still runs TearDown after a
  // skip, so TearDown must not use fAmb.
  void SetUp() override {
    const TCasoServidor c = GetParam();
    if (c.ServidorFirebird && !TServidorFirebird::Instancia().Ok)
      GTEST_SKIP() << "Nenhum servidor Firebird pôde ser iniciado: "
                   << TServidorFirebird::Instancia().Erro.toStdString();
    if (c.Tipo == TTipoBanco::tbPostgreSQL && !TServidorPostgres::Instancia().Ok)
      GTEST_SKIP() << "Nenhum servidor PostgreSQL pôde ser iniciado: "
                   << TServidorPostgres::Instancia().Erro.toStdString();
    fAmb = std::make_unique<TAmbienteNfe>(c.Tipo, c.ServidorFirebird);
  }
  // The notice handler may hold references to locals of a finished test, so it is cleared before
  // anything can call it again. The data module goes while fAmb and its database still exist. The
  // variables belong to the whole process: left set, they would reach the next test and the child
  // processes that copy this environment.
  void TearDown() override {
    TControleNfe::doDefineAviso({});
    TdmDados::doLibera();
    qunsetenv("VELARIX_OPERADOR");
    qunsetenv("VELARIX_TEMPO_BLOQUEIO_MS");
  }
  // The services of one program in this process, on the shared database.
  void AbrePrograma() {
    // Takes a connection of its own from fAmb, so Iniciar must have run first; TearDown releases
    // it.
    TdmDados::doCria(fAmb->Banco->doNovaConexao());
    dmDados()->fIdEmpresaEmissora = 1;
  }
  // The column name goes into the SQL text, as a name cannot be a bound value, so pass literals
  // only. The result is trimmed so that blank padding does not upset the comparisons.
  QString Coluna(int aNumero, const char *aColuna) {
    return fAmb
        ->Valor(QStringLiteral("SELECT %1 FROM TB_NFE WHERE NUMERO = %2")
                    .arg(QLatin1String(aColuna))
                    .arg(aNumero))
        .toString()
        .trimmed();
  }
  // Returns while the command is still running, which lets two operators overlap; the caller waits
  // for the end and then reads the output with LerResultado. The operator's name is set in the
  // child's environment only, so each process has its own and this one keeps none.
  std::unique_ptr<QProcess> Operador(const QString &aNome, const QStringList &aArgs) {
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VELARIX_OPERADOR", aNome);
    p->setProcessEnvironment(env);
    p->setWorkingDirectory(fAmb->Pasta.path());
    p->start(QStringLiteral(VELARIX_CLI), QStringList{"nfe"} + aArgs + fAmb->ArgsComuns());
    p->waitForStarted(10000);
    return p;
  }
  std::unique_ptr<TAmbienteNfe> fAmb;
};
} // namespace

// Operator 1 is inside the send (the stand-in holds its answer) when operator 2 presses
// "Autorizar": operator 2 is told who is sending, waits, and shows the outcome; one send.
TEST_P(NfeServidor, SecondAutorizarWaitsForTheFirstAndShowsItsOutcome) {
  ASSERT_TRUE(fAmb->Iniciar(true)) << fAmb->Falha().toStdString();
  const int numero = fAmb->doSalvaNfe();
  ASSERT_GT(numero, 0);
  const int envios = fAmb->Sim.Contagem("NFeAutorizacao");
  fAmb->Sim.Controle("acao=atrasar&espera=3000");
  const QStringList args = {"autorizar", "--numero", QString::number(numero), "--serie", "1"};
  auto primeiro = Operador("caixa-1", args);
  QElapsedTimer relogio;
  relogio.start();
  while (fAmb->Sim.Contagem("NFeAutorizacao") == envios && relogio.elapsed() < 60000)
    QThread::msleep(20);
  ASSERT_EQ(fAmb->Sim.Contagem("NFeAutorizacao"), envios + 1);
  auto segundo = Operador("caixa-2", args);
  ASSERT_TRUE(primeiro->waitForFinished(120000));
  // The limit is longer than the first one because this process also sits through the other
  // operator's send.
  ASSERT_TRUE(segundo->waitForFinished(240000));
  const TResultadoCli r1 = LerResultado(*primeiro), r2 = LerResultado(*segundo);
  EXPECT_EQ(r1.Codigo, 0) << r1.Texto();
  EXPECT_EQ(r2.Codigo, 0) << r2.Texto();
  const QString protocolo = Coluna(numero, "NPROT");
  EXPECT_EQ(Coluna(numero, "SITUACAO"), "E");
  EXPECT_FALSE(protocolo.isEmpty());
  EXPECT_TRUE(r2.Saida.contains("NF-E ENVIADA POR OUTRO OPERADOR")) << r2.Texto();
  EXPECT_TRUE(r2.Saida.contains("enviada por caixa-1")) << r2.Texto();
  EXPECT_TRUE(r2.Saida.contains("SITUAÇÃO: E - AUTORIZADA")) << r2.Texto();
  EXPECT_EQ(r2.Campos.value("Protocolo"), protocolo) << r2.Texto();
  EXPECT_EQ(fAmb->Sim.Contagem("NFeAutorizacao"), envios + 1) << "a second send";
  // Neither the sender nor the one that waited may leave a claim behind.
  EXPECT_EQ(fAmb->Valor("SELECT COUNT(*) FROM TB_NFE_ENVIO").toInt(), 0);
  fAmb->Sim.Controle("acao=limpar");
}

// A claim left by a program that died in the middle of a send does not block the invoice: one
// of a process of this computer that is gone, or one older than any send, is taken over.
TEST_P(NfeServidor, ClaimOfADeadProgramIsTakenOver) {
  ASSERT_TRUE(fAmb->Iniciar(true)) << fAmb->Falha().toStdString();
  struct TCaso {
    const char *Nome;
    QString Maquina;
    int Pid;
    int MinutosAtras;
  };
  // Gives a process id that did exist on this computer and is now gone. The id is read while the
  // process runs, since QProcess forgets it at the end, and waitForFinished also reaps the child,
  // so no zombie keeps the id in use.
  QProcess morto;
  morto.start("true", {});
  ASSERT_TRUE(morto.waitForStarted(10000));
  const int pidMorto = int(morto.processId());
  ASSERT_TRUE(morto.waitForFinished(10000));
  const QString aqui = QString::fromLatin1(QSysInfo::machineUniqueId()).left(64);
  // The claims below are inserted with plain SQL before any send in this test, so the control
  // tables are prepared first.
  TControleNfe::doPreparaTabelas(fAmb->Banco->doNovaConexao());
  // Each case leaves a single reason for the takeover. The first claim is 0 minutes old, so only
  // its dead process can release it; the second names another computer, whose processes cannot be
  // checked from here, so only its age counts.
  const QList<TCaso> casos = {
      {"processo deste computador que acabou", aqui, pidMorto, 0},
      {"reserva de outro computador com 11 minutos", "outro-computador", 4242, 11},
  };
  for (const TCaso &caso : casos) {
    SCOPED_TRACE(caso.Nome);
    const int numero = fAmb->doSalvaNfe();
    ASSERT_GT(numero, 0);
    const int envios = fAmb->Sim.Contagem("NFeAutorizacao");
    // INICIO is the current time less 60 seconds per minute of age: 660 seconds back for the
    // 11-minute claim, now for the other. The two-argument arg fills %2 and %3 in one pass, and
    // the last one puts the process id in %4.
    fAmb->doExecuta(QStringLiteral("INSERT INTO TB_NFE_ENVIO (ID_EMPRESA, SERIE, NUMERO, AMBIENTE, "
                                   "OPERADOR, TOKEN, INICIO, MAQUINA, PID) VALUES (1, 1, %1, 'H', "
                                   "'caixa-9', 'x', '%2', '%3', %4)")
                        .arg(numero)
                        .arg(QDateTime::currentDateTime()
                                 .addSecs(-60 * caso.MinutosAtras)
                                 .toString("yyyy-MM-dd HH:mm:ss"),
                             caso.Maquina)
                        .arg(caso.Pid));
    auto p = Operador("caixa-1", {"autorizar", "--numero", QString::number(numero), "--serie", "1"});
    ASSERT_TRUE(p->waitForFinished(120000));
    const TResultadoCli r = LerResultado(*p);
    EXPECT_EQ(r.Codigo, 0) << r.Texto();
    EXPECT_EQ(Coluna(numero, "SITUACAO"), "E");
    EXPECT_EQ(fAmb->Sim.Contagem("NFeAutorizacao"), envios + 1);
    EXPECT_EQ(fAmb->Valor(QStringLiteral("SELECT COUNT(*) FROM TB_NFE_ENVIO WHERE NUMERO = %1")
                              .arg(numero))
                  .toInt(),
              0);
  }
}

// Both operators opened the invoice; operator 1 saved first. Operator 2's save is refused,
// naming operator 1 and what changed, unless operator 1 changed nothing.
TEST_P(NfeServidor, SaveOverAnotherOperatorsChangeIsRefusedNamingIt) {
  ASSERT_TRUE(fAmb->Iniciar(false)) << fAmb->Falha().toStdString();
  AbrePrograma();
  struct TCaso {
    const char *Nome;
    const char *ColunaPrimeiro; // nullptr: operator 1 saves without changing anything
    QVariant ValorPrimeiro;
    bool Recusa;
  };
  // The first case shows that the refusal covers the whole invoice: operator 1 changes OBSERVACAO,
  // operator 2 only VL_DESCONTO, and the save is still refused.
  const QList<TCaso> casos = {
      {"outro campo", "OBSERVACAO", QStringLiteral("entregar pela manhã"), true},
      {"mesmo campo", "VL_DESCONTO", 5.5, true},
      {"nada mudou", nullptr, QVariant(), false},
  };
  for (const TCaso &caso : casos) {
    SCOPED_TRACE(caso.Nome);
    const int numero = TServiceNfe::doSalvarNovaNfe(fAmb->NfeJson(), {fAmb->ItemJson()});
    TTabelaMemoria nota1, nota2, semItens1, semItens2;
    // Both copies are read before either save, so nota2 still holds the old state when operator
    // 1's change is already in the database.
    TServiceNfe::doConsultarNfe(numero, 1, "H", &nota1);
    TServiceNfe::doConsultarNfe(numero, 1, "H", &nota2);
    nota1.First();
    nota2.First();
    // The operator changes within one process, so the name must be in place before each save: the
    // refusal has to say caixa-1 although caixa-2 is current by then.
    qputenv("VELARIX_OPERADOR", "caixa-1");
    nota1.Edit();
    if (caso.ColunaPrimeiro) nota1.FieldByName(caso.ColunaPrimeiro)->doAtribui(caso.ValorPrimeiro);
    nota1.Post();
    TServiceNfe::doGravarNfe(&nota1, &semItens1, false);

    qputenv("VELARIX_OPERADOR", "caixa-2");
    nota2.Edit();
    nota2.FieldByName("VL_DESCONTO")->doAtribui(7);
    nota2.Post();
    if (!caso.Recusa) {
      EXPECT_NO_THROW(TServiceNfe::doGravarNfe(&nota2, &semItens2, false));
      EXPECT_DOUBLE_EQ(
          fAmb->Valor(
                  QStringLiteral("SELECT VL_DESCONTO FROM TB_NFE WHERE NUMERO = %1").arg(numero))
              .toDouble(),
          7);
      continue;
    }
    // A plain try is used because the message is examined too. An exception of another type is not
    // caught here and fails the test.
    try {
      TServiceNfe::doGravarNfe(&nota2, &semItens2, false);
      ADD_FAILURE() << "a gravação de caixa-2 deveria ser recusada";
    } catch (const EAlteracaoConcorrente &e) {
      const QString msg = e.Mensagem();
      EXPECT_TRUE(msg.contains(QStringLiteral("NF-e %1 foi alterada por caixa-1").arg(numero)))
          << msg.toStdString();
      EXPECT_TRUE(msg.contains(QLatin1String(caso.ColunaPrimeiro), Qt::CaseInsensitive))
          << msg.toStdString();
      EXPECT_TRUE(msg.contains("NÃO foram gravadas")) << msg.toStdString();
    }
    // Operator 1's change stands; operator 2's value was not written.
    const double desconto =
        fAmb->Valor(QStringLiteral("SELECT VL_DESCONTO FROM TB_NFE WHERE NUMERO = %1").arg(numero))
            .toDouble();
    // Checked against 7 because the expected value differs by case: 5.5 when operator 1 changed
    // the discount, the original one when only OBSERVACAO changed.
    EXPECT_NE(desconto, 7);
    // Reopened, operator 2 saves.
    TTabelaMemoria nota3, semItens3;
    // The fresh copy already contains operator 1's change, so the same edit that was refused now
    // goes through.
    TServiceNfe::doConsultarNfe(numero, 1, "H", &nota3);
    nota3.First();
    nota3.Edit();
    nota3.FieldByName("VL_DESCONTO")->doAtribui(7);
    nota3.Post();
    EXPECT_NO_THROW(TServiceNfe::doGravarNfe(&nota3, &semItens3, false));
  }
}

// Another session holds the invoice's row past the lock time-out: the save is told, tried
// again, and lands once the row is free.
TEST_P(NfeServidor, LockWaitPastTheTimeOutIsReportedAndRetried) {
  ASSERT_TRUE(fAmb->Iniciar(false)) << fAmb->Falha().toStdString();
  // Set before AbrePrograma so that the short limit is in place when the program's connection is
  // made.
  qputenv("VELARIX_TEMPO_BLOQUEIO_MS", "1500");
  AbrePrograma();
  const int numero = TServiceNfe::doSalvarNovaNfe(fAmb->NfeJson(), {fAmb->ItemJson()});
  TTabelaMemoria nota, semItens;
  TServiceNfe::doConsultarNfe(numero, 1, "H", &nota);
  nota.First();

  iConexaoPtr outra = fAmb->Banco->doNovaConexao();
  outra->AbrirTransacao();
  {
    QSqlQuery q(outra->RetornaConexao());
    // Assigning the column to itself changes no value but locks the row until this transaction
    // ends, so the save meets a lock and not another operator's change.
    ASSERT_TRUE(q.exec(
        QStringLiteral("UPDATE TB_NFE SET SITUACAO = SITUACAO WHERE NUMERO = %1").arg(numero)));
  }
  QStringList avisos;
  // The first notice frees the row. The save waits, times out, reports "1 de 5", the handler ends
  // the other transaction and the next try succeeds, hence exactly one notice below.
  TControleNfe::doDefineAviso([&](const QString &aAviso) {
    avisos << aAviso;
    if (outra->isTransacaoAberta()) outra->FecharTransacao();
  });
  nota.Edit();
  nota.FieldByName("OBSERVACAO")->doAtribui(QStringLiteral("depois da espera"));
  nota.Post();
  EXPECT_NO_THROW(TServiceNfe::doGravarNfe(&nota, &semItens, false));
  ASSERT_EQ(avisos.size(), 1);
  EXPECT_TRUE(avisos[0].contains("tentando de novo (1 de 5)")) << avisos[0].toStdString();
  // The notice must also carry the database's lock error in a form that IsErroBloqueio recognises.
  EXPECT_TRUE(Banco::IsErroBloqueio(avisos[0])) << avisos[0].toStdString();
  EXPECT_EQ(Coluna(numero, "OBSERVACAO"), "depois da espera");
  if (outra->isTransacaoAberta()) outra->CancelarTransacao();
}

// One operator cancels an authorized invoice while another prints its DANFE: both finish.
TEST_P(NfeServidor, CancellingWhileAnotherOperatorPrints) {
  ASSERT_TRUE(fAmb->Iniciar(true)) << fAmb->Falha().toStdString();
  const int numero = fAmb->doSalvaNfe();
  ASSERT_GT(numero, 0);
  const TResultadoCli a =
      fAmb->Nfe({"autorizar", "--numero", QString::number(numero), "--serie", "1"});
  ASSERT_EQ(a.Codigo, 0) << a.Texto();
  const QString pdf = fAmb->Pasta.filePath("danfe.pdf");
  // Both run at once in no fixed order, so the DANFE must come out whether the invoice is still
  // authorized or already cancelled.
  auto imprime = Operador(
      "caixa-2", {"danfe", "--numero", QString::number(numero), "--serie", "1", "--pdf", pdf});
  auto cancela = Operador("caixa-1", {"cancelar", "--numero", QString::number(numero), "--serie",
                                      "1", "--justificativa", "Cliente desistiu da compra"});
  ASSERT_TRUE(imprime->waitForFinished(120000));
  ASSERT_TRUE(cancela->waitForFinished(120000));
  const TResultadoCli ri = LerResultado(*imprime), rc = LerResultado(*cancela);
  EXPECT_EQ(rc.Codigo, 0) << rc.Texto();
  EXPECT_EQ(ri.Codigo, 0) << ri.Texto();
  EXPECT_TRUE(QFileInfo(pdf).size() > 0);
  EXPECT_EQ(Coluna(numero, "SITUACAO"), "C");
}

// The server restarts under an open program: the next action reconnects. While it is down,
// actions say so in Portuguese and write nothing; once it is back, work goes on.
TEST_P(NfeServidor, ServerRestartReconnectsAndADownServerIsReportedWithNothingWritten) {
  ASSERT_TRUE(fAmb->Iniciar(false)) << fAmb->Falha().toStdString();
  AbrePrograma();
  const bool firebird = GetParam().ServidorFirebird;
  const auto para = [&] {
    return firebird ? TServidorFirebird::Instancia().doParaProcesso()
                    : TServidorPostgres::Instancia().doParaServico();
  };
  const auto inicia = [&] {
    return firebird ? TServidorFirebird::Instancia().doIniciaProcesso()
                    : TServidorPostgres::Instancia().doIniciaServico();
  };
  const int primeiro = TServiceNfe::doSalvarNovaNfe(fAmb->NfeJson(), {fAmb->ItemJson()});
  TTabelaMemoria t;
  TServiceNfe::doConsultarNfe(primeiro, 1, "H", &t);
  // Without an open connection at this point, the restart would only exercise a first connection
  // and not a reconnection.
  ASSERT_TRUE(dmDados()->fConexao->isConectado()) << "a query leaves the connection open";

  ASSERT_TRUE(para());
  ASSERT_TRUE(inicia());
  TTabelaMemoria depois;
  EXPECT_NO_THROW(TServiceNfe::doConsultarNfe(primeiro, 1, "H", &depois));
  EXPECT_FALSE(depois.IsVazia());

  ASSERT_TRUE(para());
  // The server instances are shared with the other tests, so a failed assertion or an exception
  // must not leave one stopped: the destructor starts it again on the way out.
  struct TReinicia {
    std::function<bool()> f;
    ~TReinicia() { f(); }
  } reinicia{inicia};
  try {
    TTabelaMemoria x;
    TServiceNfe::doConsultarNfe(primeiro, 1, "H", &x);
    ADD_FAILURE() << "consulta com o servidor parado";
  } catch (const std::exception &e) {
    EXPECT_TRUE(MensagemDaExcecao(e).contains("Servidor de banco de dados inacessível"))
        << e.what();
  }
  try {
    TServiceNfe::doSalvarNovaNfe(fAmb->NfeJson(), {fAmb->ItemJson()});
    ADD_FAILURE() << "gravação com o servidor parado";
  } catch (const std::exception &e) {
    EXPECT_TRUE(MensagemDaExcecao(e).contains("inacessível")) << e.what();
  }
  ASSERT_TRUE(inicia());
  // The server is up again, so the guard gets an empty action and does not start it a second time.
  reinicia.f = [] { return true; };
  EXPECT_EQ(fAmb->Valor("SELECT COUNT(*) FROM TB_NFE").toInt(), 1) << "nothing half-written";
  EXPECT_EQ(fAmb->Valor("SELECT COUNT(*) FROM TB_NFE_ITEM").toInt(), 1);
  // The number follows directly on the first invoice: the save refused while the server was down
  // used none.
  EXPECT_EQ(TServiceNfe::doSalvarNovaNfe(fAmb->NfeJson(), {fAmb->ItemJson()}), primeiro + 1);
}

// Runs every test above once per server. The last argument makes Nome the end of the test's name,
// where gtest accepts only letters, digits and underscores and wants no duplicates, hence
// "FirebirdServidor" without a blank.
INSTANTIATE_TEST_SUITE_P(
    Servidores, NfeServidor,
    ::testing::Values(TCasoServidor{"PostgreSQL", TTipoBanco::tbPostgreSQL, false},
                      TCasoServidor{"FirebirdServidor", TTipoBanco::tbFirebird, true}),
    [](const auto &i) { return std::string(i.param.Nome); });
