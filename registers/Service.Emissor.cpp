/*
 * Loads, checks, saves, counts, deactivates and deletes the emitter rows of TB_EMPRESA, and tests
 * the certificate and the SMTP account that such a row holds. Queries are built through
 * TServiceCadastro on the connection passed in and fill a caller-owned TTabelaMemoria; loads of
 * existing rows end in doPosCarga, which turns the encrypted columns into plain text. Saving goes
 * the other way: doGravar validates, swaps the secrets for their encrypted form, writes, and puts
 * the plain text back in memory. The service keeps no state between calls, so the in-memory row
 * carries everything from one step to the next. Deleting and deactivating do not run their own
 * checks; the doVerifica methods have to be called first.
 */
#include "registers/Service.Emissor.h"

#include "core/Helper.Excecao.h"
#include "core/Helper.Ini.h"
#include "core/Helper.Segredo.h"
#include "core/Helper.System.h"
#include "core/Mail.Smtp.h"
#include "db/Banco.Dialeto.h"
#include "db/DataModule.Dados.h"
#include "db/Tabela.Memoria.h"
#include "engine/ssl/DFeSSL.h"
#include "registers/Service.Cadastro.h"

#include <QFile>


namespace {
// Has to run after the dataset is filled, since it works on the loaded fields and values. The
// format lookups use FindField so that a result without those columns passes; an id of 12 is shown
// as 000012.
void doPosCarga(TTabelaMemoria *aCDS) {
  TServiceCadastro::doMarcaChave(aCDS, TServiceEmissor::CHAVE);
  if (TCampo *c = aCDS->FindField(QStringLiteral("ALIQUOTA_SN"))) c->FormatoExibicao = QStringLiteral("#0.00");
  if (TCampo *c = aCDS->FindField(QStringLiteral("ID_EMPRESA"))) c->FormatoExibicao = QStringLiteral("000000");
  TServiceEmissor::doDecifraSegredos(aCDS);
}

// An empty status adds no condition, so active and inactive emitters come back together. The same
// dataset is returned to let the caller go on chaining.
iDatasetPtr ComStatus(iDatasetPtr aDs, const QString &aStatus) {
  if (!aStatus.isEmpty()) aDs->Where(QStringLiteral("STATUS = :STATUS"))->ParamString(QStringLiteral("STATUS"), aStatus);
  return aDs;
}
} // namespace

// The parts are joined by a bare CR, without LF, so code that splits the text into lines must
// split on that character. An invalid expiry date leaves its line with the label alone, because
// QDate formats it as an empty string.
QString TInfoCertificado::Texto() const {
  return QStringList{QStringLiteral("Razão Social: ") + RazaoSocial, QStringLiteral("CNPJ: ") + CNPJ,
                     QStringLiteral("Validade: ") + Validade.toString(QStringLiteral("dd/MM/yyyy")),
                     QStringLiteral("Nº de Série: ") + NumeroSerie,
                     QStringLiteral("Certificadora: ") + Certificadora}
      .join(QChar('\r'));
}

// An empty term lists the whole table. Otherwise a row matches on either column: the CNPJ side
// gets only the first 14 characters of the term, the length of an unformatted CNPJ, while the name
// side gets all of it. The parameter names here must stay equal to those handed to doCondicaoLike.
void TServiceEmissor::doConsultar(const QString &aTermo, TTabelaMemoria *aCDS, iConexaoPtr aConexao) {
  auto ds = TServiceCadastro::Novo(aConexao)->Select(QStringLiteral("*"))->From(TABELA);
  if (!aTermo.isEmpty())
    ds->Where((QStringLiteral("( ") + TServiceCadastro::doCondicaoLike(QStringLiteral("CNPJ"), QStringLiteral("CNPJ"), aConexao) + " OR " + TServiceCadastro::doCondicaoLike(QStringLiteral("RAZAO_SOCIAL"), QStringLiteral("RAZAO"), aConexao) + " )"))
        ->ParamString(QStringLiteral("CNPJ"), TServiceCadastro::doPadraoLike(aTermo.left(14)))
        ->ParamString(QStringLiteral("RAZAO"), TServiceCadastro::doPadraoLike(aTermo));
  ds->OrderAsc(QStringLiteral("RAZAO_SOCIAL"))->OpenSQL(aCDS);
  doPosCarga(aCDS);
}

void TServiceEmissor::doCarregaEmissor(int aId, TTabelaMemoria *aCDS, iConexaoPtr aConexao) {
  TServiceCadastro::doCarregaPorChave(TABELA, CHAVE, aId, aCDS, aConexao);
  // Checked before doPosCarga, so an unknown id stops here and the caller never goes on with an
  // empty row.
  if (aCDS->IsVazia()) throw EVelarix(QStringLiteral("Emissor não encontrado !"));
  doPosCarga(aCDS);
}

void TServiceEmissor::doCarregarEmissores(TTabelaMemoria *aCDS, const QString &aStatus,
                                          iConexaoPtr aConexao) {
  // The connection is resolved first because the LABEL expression depends on its database type,
  // and the query must then run on that same connection. LABEL reads as name, " - " and CNPJ.
  const iConexaoPtr conexao = TServiceCadastro::Conexao(aConexao);
  auto ds = TServiceCadastro::Novo(conexao)
                ->Select(QStringLiteral("E.*, %1 AS LABEL")
                             .arg(TDialeto::doExpressaoConcatenacao(
                                 {QStringLiteral("E.RAZAO_SOCIAL"), QStringLiteral("' - '"),
                                  QStringLiteral("E.CNPJ")},
                                 conexao->TipoBanco())))
                ->From(QStringLiteral("TB_EMPRESA E"));
  ComStatus(ds, aStatus)->OrderAsc(QStringLiteral("E.RAZAO_SOCIAL"))->OpenSQL(aCDS);
  doPosCarga(aCDS);
}

void TServiceEmissor::doCarregaCampos(TTabelaMemoria *aCDS, iConexaoPtr aConexao) {
  TServiceCadastro::doCarregaCampos(TABELA, CHAVE, aCDS, aConexao);
}

// Tells whether another row has the same CNPJ, status and address. An aId of 0 means a row not yet
// stored, so nothing is excluded; any other id leaves out the row itself, which would otherwise be
// found as its own duplicate when edited.
bool TServiceEmissor::CnpjNesseEnderecoJaExiste(const QString &aCnpj, const QString &aStatus,
                                                int aId, const QString &aEndereco,
                                                iConexaoPtr aConexao) {
  auto ds = TServiceCadastro::Novo(aConexao)->Select(QStringLiteral("COUNT(ID_EMPRESA)"))->From(TABELA);
  QString condicao;
  if (aId != 0) condicao = QStringLiteral("ID_EMPRESA <> :ID AND ");
  condicao += QStringLiteral("CNPJ = :CNPJ AND STATUS = :STATUS AND ENDERECO = :ENDERECO");
  ds->Where(condicao);
  // Bound under the same test that added the :ID condition; the two tests must change together, or
  // the text and its parameters no longer agree.
  if (aId != 0) ds->ParamInteger(QStringLiteral("ID"), aId);
  ds->ParamString(QStringLiteral("CNPJ"), aCnpj)
      ->ParamString(QStringLiteral("STATUS"), aStatus)
      ->ParamString(QStringLiteral("ENDERECO"), aEndereco);
  return ds->ToResultInteger() > 0;
}

// The wider form of CnpjNesseEnderecoJaExiste: the address is not compared, so a second
// establishment entry with the same CNPJ counts as existing. doValidar uses the narrower form,
// which lets one CNPJ be active at two addresses.
bool TServiceEmissor::doCNPJJaExiste(const QString &aCnpj, const QString &aStatus, int aId,
                                     iConexaoPtr aConexao) {
  auto ds = TServiceCadastro::Novo(aConexao)->Select(QStringLiteral("COUNT(ID_EMPRESA)"))->From(TABELA);
  QString condicao;
  if (aId != 0) condicao = QStringLiteral("ID_EMPRESA <> :ID AND ");
  condicao += QStringLiteral("CNPJ = :CNPJ AND STATUS = :STATUS");
  ds->Where(condicao);
  if (aId != 0) ds->ParamInteger(QStringLiteral("ID"), aId);
  ds->ParamString(QStringLiteral("CNPJ"), aCnpj)->ParamString(QStringLiteral("STATUS"), aStatus);
  return ds->ToResultInteger() > 0;
}

// Deletes without looking at invoices; that rule lives in doVerificaExclusao, which the caller
// runs beforehand.
void TServiceEmissor::doExcluir(int aId, iConexaoPtr aConexao) {
  TServiceCadastro::doExcluirPorChave(TABELA, CHAVE, QStringLiteral("ID"), aId, aConexao);
}

// Changes only STATUS and keeps the row, so an emitter with invoices can be retired this way
// although doVerificaExclusao refuses its deletion. An id that matches nothing updates no row and
// raises nothing here.
void TServiceEmissor::doInativarEmissor(int aId, iConexaoPtr aConexao) {
  TServiceCadastro::Novo(aConexao)
      ->Sql(QStringLiteral("UPDATE TB_EMPRESA SET STATUS = :STATUS WHERE ID_EMPRESA = :ID"))
      ->ParamString(QStringLiteral("STATUS"), QStringLiteral("INATIVO"))
      ->ParamInteger(QStringLiteral("ID"), aId)
      ->ExecSQL();
}

int TServiceEmissor::ToCountEmissores(const QString &aStatus, iConexaoPtr aConexao) {
  auto ds = TServiceCadastro::Novo(aConexao)->Select(QStringLiteral("COUNT(*)"))->From(TABELA);
  return int(ComStatus(ds, aStatus)->ToResultInteger());
}

// Invoices in another SITUACAO are not counted and therefore do not block a deletion through
// doVerificaExclusao.
int TServiceEmissor::ToCountNfeGravadas(int aId, iConexaoPtr aConexao) {
  return int(TServiceCadastro::Novo(aConexao)
                 ->Select(QStringLiteral("COUNT(*)"))
                 ->From(QStringLiteral("TB_NFE"))
                 ->Where(QStringLiteral("ID_EMPRESA = :ID AND SITUACAO IN ('E', 'C', 'D')"))
                 ->ParamInteger(QStringLiteral("ID"), aId)
                 ->ToResultInteger());
}

// MIN settles the case of several rows marked as default by taking the lowest id. Over no rows MIN
// gives NULL, which COALESCE turns into 0.
int TServiceEmissor::doEmissorPadrao(iConexaoPtr aConexao) {
  return int(TServiceCadastro::Novo(aConexao)
                 ->Select(QStringLiteral("COALESCE(MIN(ID_EMPRESA), 0)"))
                 ->From(TABELA)
                 ->Where(QStringLiteral("EMISSOR_PADRAO = 1"))
                 ->ToResultInteger());
}

QString TServiceEmissor::doTotalizaEmissores(iConexaoPtr aConexao) {
  return QStringLiteral("ATIVOS: %1 | INATIVOS: %2")
      .arg(ToCountEmissores(QStringLiteral("ATIVO"), aConexao))
      .arg(ToCountEmissores(QStringLiteral("INATIVO"), aConexao));
}

// Expects the new row to be current and only fills it in memory; nothing is stored until doGravar.
void TServiceEmissor::doNovoRegistro(TTabelaMemoria *aCDS) {
  const auto atribui = [aCDS](const char *aCampo, const QVariant &aValor) {
    // A column absent from the loaded structure is skipped, so the defaults also work on a table
    // that lacks some of them.
    if (TCampo *c = aCDS->FindField(QString::fromLatin1(aCampo))) c->doAtribui(aValor);
  };
  const QString secao = QStringLiteral("PARAMETROS");
  atribui("ALIQUOTA_SN", 0);
  atribui("EMISSOR_PADRAO", 0);
  atribui("SERIE", 1);
  atribui("NUMERO_NOTA", 0);
  atribui("SERIE_INICIAL", 0);
  atribui("SSLLIB", 4);
  atribui("SSLTYPE", 5);
  atribui("VERSAO_NFE", 3);
  atribui("TIPO_ENVIO", QStringLiteral("1"));
  atribui("WS_TIPO_AMBIENTE", QStringLiteral("P"));
  atribui("TIMEOUT", 30000);
  atribui("AGUARDA_RETORNO", 3000);
  atribui("NUMERO_TENTATIVAS", 3);
  atribui("INTERVALO_TENTATIVAS", 3000);
  atribui("DANFE_ORIENTACAO", QStringLiteral("R"));
  // SMTP_RELAY_HOST is the fallback handed in as the default for SMTP_HOST.
  atribui("SMTP_SERVIDOR", THelperIni::doLeString(secao, QStringLiteral("SMTP_HOST"),
                                                  THelperIni::doLeString(secao, QStringLiteral("SMTP_RELAY_HOST"))));
  atribui("SMTP_PORTA", THelperIni::doLeString(secao, QStringLiteral("SMTP_PORTA"), QStringLiteral("587")));
  atribui("SMTP_USUARIO", THelperIni::doLeString(secao, QStringLiteral("SMTP_USUARIO"), QStringLiteral("apikey")));
  const QString chave = THelperIni::doLeString(secao, QStringLiteral("SMTP_KEY"));
  // Without a configured key the password field is left untouched instead of being set to an empty
  // text.
  if (!chave.isEmpty()) atribui("SMTP_SENHA", chave);
  atribui("SMTP_TLS", THelperIni::doLeString(secao, QStringLiteral("SMTP_TLS"), QStringLiteral("T")));
  atribui("SMTP_SSL", THelperIni::doLeString(secao, QStringLiteral("SMTP_SSL"), QStringLiteral("F")));
}

// Checks run in order and the first failure raises, so the user sees one message at a time. The
// database is queried last, once the local checks have passed; the row itself is not changed.
void TServiceEmissor::doValidar(TTabelaMemoria *aCDS, iConexaoPtr aConexao) {
  const auto texto = [aCDS](const char *c) { return TServiceCadastro::Texto(aCDS, QString::fromLatin1(c)); };
  if (texto("RAZAO_SOCIAL").isEmpty()) throw EVelarix(QStringLiteral("Informe a RAZAO SOCIAL !"));
  // Only digits are counted, so a punctuated CNPJ such as 00.000.000/0001-00 gives 14 and passes.
  // This checks the length, not the check digits.
  const int digitos = int(TServiceCadastro::Digitos(texto("CNPJ")).size());
  if (digitos != 14 && digitos != 11)
    throw EVelarix(QStringLiteral("CNPJ/CPF deve possuir 14 ou 11 dígitos !"));
  // toInt gives 0 for text that is not a number, so such a CRT is refused together with zero and
  // negative values.
  if (texto("CRT").isEmpty() || texto("CRT").toInt() <= 0)
    throw EVelarix(QStringLiteral("Informe o CRT do Emissor !"));
  if (texto("CIDADE").isEmpty()) throw EVelarix(QStringLiteral("Informe o código IBGE !"));
  // A row being inserted has no stored id to exclude, hence 0, which CnpjNesseEnderecoJaExiste
  // reads as "compare with every row".
  const int id = aCDS->IsInserindo() ? 0 : aCDS->FieldByName(CHAVE)->AsInteger();
  if (CnpjNesseEnderecoJaExiste(aCDS->FieldByName(QStringLiteral("CNPJ"))->AsString(),
                                QStringLiteral("ATIVO"), id,
                                aCDS->FieldByName(QStringLiteral("ENDERECO"))->AsString(), aConexao))
    throw EVelarix(QStringLiteral("CNPJ/CPF e Endereço já existe como Emissor \"ATIVO\" !"));
}

int TServiceEmissor::doGravar(TTabelaMemoria *aCDS, iConexaoPtr aConexao) {
  // A row that is merely being browsed is put into edit mode, because the secrets are assigned to
  // its fields below.
  if (!aCDS->IsInserindo() && !aCDS->IsEditando()) aCDS->Edit();
  doValidar(aCDS, aConexao);
  // The passwords go to the table encrypted (a plain value read from an older database is
  // encrypted on this save); the in-memory row keeps the plain value the windows show masked.
  QStringList planos;
  // Runs parallel to planos: entry i of one belongs to entry i of the other, so both are appended
  // together.
  QList<TCampo *> secretos;
  for (const QString &nome : CamposSecretos()) {
    TCampo *campo = aCDS->FindField(nome);
    if (!campo || campo->IsNulo() || campo->AsString().isEmpty()) continue;
    // A value already encrypted is written as it stands; encrypting it again would need two
    // decryptions to read it back.
    if (THelperSegredo::IsCifrado(campo->AsString())) continue;
    // The plain text must be saved before the field is overwritten, as it is the source for both
    // restores below.
    planos << campo->AsString();
    secretos << campo;
    campo->doAtribui(doCifraSegredo(campo->AsString()));
  }
  QVariant id;
  try {
    // LABEL is named here because it is the computed column of doCarregarEmissores, not a column
    // of TB_EMPRESA.
    id = TServiceCadastro::doGravar(aCDS, TABELA, CHAVE, TRegraChave::rcBanco, {QStringLiteral("LABEL")},
                                    {}, aConexao);
  } catch (...) {
    // A failed write must not leave encrypted text in the row: the window would show it as the
    // password. The original error then goes on to the caller.
    for (int i = 0; i < secretos.size(); ++i)
      secretos[i]->doAtribui(planos[i]);
    throw;
  }
  // Putting the plain text back counts as another edit, so it is posted and then confirmed;
  // otherwise the row would look changed right after being saved. When no secret was swapped there
  // is nothing to restore.
  if (!secretos.isEmpty()) {
    aCDS->Edit();
    for (int i = 0; i < secretos.size(); ++i)
      secretos[i]->doAtribui(planos[i]);
    aCDS->Post();
    aCDS->doConfirmaAlteracoes();
  }
  return id.toInt();
}

void TServiceEmissor::doVerificaExclusao(int aId, iConexaoPtr aConexao) {
  if (ToCountNfeGravadas(aId, aConexao) > 0)
    throw EVelarix(QStringLiteral("Esse emissor possui NF-e gravada e não pode ser excluído !"));
}

// Looks at the status in the loaded row, not in the database, so the row should be freshly read.
void TServiceEmissor::doVerificaInativacao(TTabelaMemoria *aCDS) {
  if (TServiceCadastro::Texto(aCDS, QStringLiteral("STATUS")) == QStringLiteral("INATIVO"))
    throw EVelarix(QStringLiteral("Esse emissor já esta inativado !"));
}

// Uses an engine object of its own, and sets the password before the bytes it opens. A read error
// is left to the caller.
QString TServiceEmissor::doLerNumeroSerieA1(const QByteArray &aPFX, const QString &aSenha) {
  TDFeSSL ssl;
  ssl.SetSSLLib(TSSLLib::libOpenSSL);
  ssl.DescarregarCertificado();
  ssl.SetSenha(aSenha);
  ssl.SetDadosPFX(aPFX);
  return ssl.GetCertNumeroSerie();
}

// The password must already be in the row, since it is needed to open the file. The row stays in
// edit mode; storing it is left to doGravar.
void TServiceEmissor::doCarregaCertificadoA1(TTabelaMemoria *aCDS, const QByteArray &aPFX) {
  if (!aCDS->IsInserindo() && !aCDS->IsEditando()) aCDS->Edit();
  aCDS->FieldByName(QStringLiteral("TIPO_CERTIFICADO"))->doAtribui(QStringLiteral("A1"));
  aCDS->FieldByName(QStringLiteral("CERTIFICADO"))->doAtribui(aPFX);
  TCampo *numero = aCDS->FieldByName(QStringLiteral("CERTIFICADO_NUMERO"));
  try {
    numero->doAtribui(doLerNumeroSerieA1(aPFX, TServiceCadastro::Texto(aCDS, QStringLiteral("CERTIFICADO_SENHA"))));
  } catch (...) {
    // Type and bytes were already replaced, so keeping the old number would pair the new file with
    // another certificate's serial. The empty number also makes doTestarCertificado refuse the
    // row.
    numero->doAtribui(QString());
    throw;
  }
}

// The number is required for both types, even when an A1 row holds its bytes. The fields are read
// from the row as it is in memory, so unsaved edits are tested too.
TInfoCertificado TServiceEmissor::doTestarCertificado(TTabelaMemoria *aCDS) {
  const QString numero = TServiceCadastro::Texto(aCDS, QStringLiteral("CERTIFICADO_NUMERO"));
  const QString senha = TServiceCadastro::Texto(aCDS, QStringLiteral("CERTIFICADO_SENHA"));
  const QString tipo = TServiceCadastro::Texto(aCDS, QStringLiteral("TIPO_CERTIFICADO"));
  if (numero.isEmpty()) throw EVelarix(QStringLiteral("Informe o CAMINHO ou NÚMERO do certificado !"));
  if (senha.isEmpty()) throw EVelarix(QStringLiteral("Informe o SENHA do certificado !"));
  TDFeSSL ssl;
  ssl.SetSSLLib(TSSLLib::libOpenSSL);
  ssl.DescarregarCertificado();
  // A3 keys live on a token, so the engine is switched from OpenSSL to the Windows store, and the
  // certificate is picked by its serial number.
  if (tipo == QStringLiteral("A3")) {
    ssl.SetSSLLib(TSSLLib::libWinCrypt);
    ssl.SetModuloPKCS11(doModuloPKCS11());
    ssl.SetNumeroSerie(numero);
    ssl.SetSenha(senha);
  } else if (tipo == QStringLiteral("A1")) {
    ssl.SetSenha(senha);
    const TCampo *bytes = aCDS->FindField(QStringLiteral("CERTIFICADO"));
    // Stored bytes win over the path. Only without them is CERTIFICADO_NUMERO taken as a file
    // name, so that one field holds either a serial number or a path.
    if (bytes && !bytes->IsNulo() && !bytes->AsBytes().isEmpty())
      ssl.SetDadosPFX(bytes->AsBytes());
    else
      ssl.SetArquivoPFX(numero);
  } else {
    throw EVelarix(QStringLiteral("Informe o Tipo do Certificado Digital !"));
  }
  TInfoCertificado info;
  info.RazaoSocial = ssl.GetCertRazaoSocial();
  info.CNPJ = ssl.GetCertCNPJ();
  info.Validade = ssl.GetCertDataVenc().date();
  info.NumeroSerie = ssl.GetCertNumeroSerie();
  info.Certificadora = ssl.GetCertCertificadora();
  return info;
}

QString TServiceEmissor::doProblemaCertificado(const TInfoCertificado &aInfo,
                                               const QString &aCnpjEmissor, const QDate &aHoje) {
  QStringList problemas;
  // The expiry day itself still counts as valid: a certificate ending on the 10th is reported from
  // the 11th on. An unreadable date is not reported as expired.
  if (aInfo.Validade.isValid() && aInfo.Validade < aHoje)
    problemas << QStringLiteral("O certificado digital venceu em %1.")
                     .arg(aInfo.Validade.toString(QStringLiteral("dd/MM/yyyy")));
  const QString emissor = TServiceCadastro::Digitos(aCnpjEmissor);
  const QString certificado = TServiceCadastro::Digitos(aInfo.CNPJ);
  // Only the 8-digit root is compared, so branches of one company may share a certificate:
  // 11222333 followed by 0001 or 0002 matches. Requiring 14 digits on both sides leaves out an
  // 11-digit CPF. An expired certificate of another company yields both messages.
  if (emissor.size() == 14 && certificado.size() == 14 && emissor.left(8) != certificado.left(8))
    problemas << QStringLiteral("O CNPJ do certificado digital (%1) não é da empresa do emissor "
                                "(%2): a SEFAZ recusaria as notas assinadas com ele.")
                     .arg(certificado, emissor);
  return problemas.join(QStringLiteral("\r\n"));
}

QString TServiceEmissor::doProblemaCertificado(TTabelaMemoria *aCDS, const QDate &aHoje) {
  TInfoCertificado info;
  try {
    info = doTestarCertificado(aCDS);
  } catch (const std::exception &) {
    // An empty answer here means "nothing to report", not that the certificate was read; callers
    // needing the read error use doTestarCertificado.
    return QString();
  }
  return doProblemaCertificado(info, TServiceCadastro::Texto(aCDS, QStringLiteral("CNPJ")), aHoje);
}

// Missing fields are reported before any connection is tried. Server, user, port and recipient are
// trimmed, but the password is used exactly as typed, since spaces may belong to it.
void TServiceEmissor::doTestarEmail(const TTesteEmail &aTeste,
                                    const std::function<void(const QString &)> &aProgresso) {
  if (aTeste.Servidor.trimmed().isEmpty()) throw EVelarix(QStringLiteral("Informe o endereço do servidor SMTP !"));
  if (aTeste.Usuario.trimmed().isEmpty()) throw EVelarix(QStringLiteral("Informe o usuário da conta de e-mail!"));
  if (aTeste.Senha.isEmpty()) throw EVelarix(QStringLiteral("Informe a senha da conta de e-mail!"));
  if (aTeste.Porta.trimmed().isEmpty()) throw EVelarix(QStringLiteral("Informe a porta do servidor SMTP!"));
  if (aTeste.EmailTeste.trimmed().isEmpty()) throw EVelarix(QStringLiteral("Informe a e-mail de teste !"));
  bool ok = false;
  TConfigEnvioSmtp config;
  config.Porta = aTeste.Porta.trimmed().toInt(&ok);
  // ok catches text that is not a whole number, such as "587a"; the range check catches values
  // such as 0 or 70000.
  if (!ok || config.Porta <= 0 || config.Porta > 65535)
    throw EVelarix(QStringLiteral("Porta do servidor SMTP inválida: %1").arg(aTeste.Porta));
  config.Servidor = aTeste.Servidor.trimmed();
  config.Usuario = aTeste.Usuario.trimmed();
  config.Senha = aTeste.Senha;
  config.SSL = aTeste.SSL;
  config.TLS = aTeste.TLS;
  // A CA typed for this test takes precedence over the one in the settings file.
  config.CAExtra = aTeste.CAExtra.isEmpty()
                       ? THelperIni::doLeString(QStringLiteral("PARAMETROS"), QStringLiteral("SMTP_CA"))
                       : aTeste.CAExtra;
  // The server that will be used, not a web address: a relay on the office network works
  // without the Internet.
  TMailSmtp::doVerificaServidor(config);
  const TMensagemEmail mensagem =
      TMailSmtp::doMensagemTeste(TMailSmtp::doEnderecoRemetente(config.Servidor, config.Usuario),
                                 TMailSmtp::doNomeRemetentePadrao(), aTeste.EmailTeste.trimmed());
  TMailSmtp::doEnviar(config, mensagem, aProgresso);
}

QString TServiceEmissor::doModuloPKCS11() {
  return THelperIni::doLeString(QStringLiteral("PARAMETROS"), QStringLiteral("MODULO_PKCS11"));
}

// An empty aModulo falls back to the configured module, so a caller can try another one without
// changing the settings.
QList<TCertificadoInstalado> TServiceEmissor::doListarCertificados(const QString &aModulo) {
  TDFeSSL ssl;
  ssl.SetSSLLib(TSSLLib::libWinCrypt);
  ssl.SetModuloPKCS11(aModulo.isEmpty() ? doModuloPKCS11() : aModulo);
  ssl.LerCertificadosStore();
  QList<TCertificadoInstalado> lista;
  for (const TDadosCertificado &c : ssl.ListaCertificados()) {
    // Certificates without a CNPJ cannot be offered as a company's, so they are left out of the
    // list.
    if (c.CNPJ.trimmed().isEmpty()) continue;
    lista << TCertificadoInstalado{c.NumeroSerie, c.RazaoSocial, c.CNPJ, c.DataVenc.date(), c.Certificadora};
  }
  return lista;
}

// The list of secret columns is kept in TdmDados; doGravar encrypts the columns named there.
QStringList TServiceEmissor::CamposSecretos() {
  return TdmDados::CamposSecretosEmissor();
}

// May be called repeatedly on the same value: empty and already encrypted texts come back
// unchanged. The key folder must be the one doDecifraSegredo uses, or the stored text could not be
// read back.
QString TServiceEmissor::doCifraSegredo(const QString &aValor) {
  if (aValor.isEmpty() || THelperSegredo::IsCifrado(aValor)) return aValor;
  return THelperSegredo::doCifra(aValor, TdmDados::doPastaChaveSegredos());
}

QString TServiceEmissor::doDecifraSegredo(const QString &aValor) {
  return THelperSegredo::doDecifra(aValor, TdmDados::doPastaChaveSegredos());
}

void TServiceEmissor::doDecifraSegredos(TTabelaMemoria *aCDS) {
  TdmDados::doDecifraSegredosEmissor(aCDS);
}

void TServiceCrt::doCarregaCrt(TTabelaMemoria *aCDS, iConexaoPtr aConexao) {
  TServiceCadastro::Novo(aConexao)->Sql(QStringLiteral("SELECT * FROM TB_CRT ORDER BY ID_CRT"))->OpenSQL(aCDS);
}
